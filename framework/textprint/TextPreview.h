#pragma once
// TextPreview: the pages of a text job on white paper, with zoom, page navigation,
// printer set-up, print, and save and load of the pages. The pages stay in the job's spool and
// are read one at a time: the one on screen, each in turn when printing or saving.

#include "framework/textprint/TextPageSpool.h"
#include "framework/textprint/TextPrinter.h"

#include <QSizeF>
#include <QWidget>

class QLabel;
class QScrollArea;
class QSpinBox;
class QPainter;

namespace textprint {

// Paper of a text page in inches: the columns at ten per inch and the lines at their
// spacing, with a quarter inch around.
QSizeF textPageInches(const PageFormat &format);
// Draws a page with its top-left corner at the painter's origin.
void paintTextPage(QPainter &p, const TextPage &page, const PageFormat &format, double pixelsPerInch);

class TextPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TextPreview(const TRDprint &job, QWidget *parent = nullptr);

    int currentPage() const { return m_page; }   // from 1
    int pageCount() const { return m_pages->pageCount(); }
    int zoom() const { return m_zoom; }
    void setZoom(int percent);
    void showPage(int page);
    // The job spooled more pages, or all of them: the page count shown follows.
    void pagesAdded() { refresh(); }

    // The pages as a dump file (see dumpPages); errors raise TextPrintError.
    void saveTo(const QString &path) const;
    void loadFrom(const QString &path);
    void printJob();   // to the printer as the job's settings say

signals:
    // The page on screen was painted (its number), for what waits for the first page.
    void pagePainted(int page);

private:
    void refresh();

    std::shared_ptr<const TextPageSpool> m_pages;
    PageFormat m_format;
    PrinterModel m_model;
    PrinterCodes m_custom;
    QString m_outputFile, m_queue;
    int m_page = 1;
    int m_zoom = 100;

    QWidget *m_paper = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_zoomBox = nullptr;
    QLabel *m_pageLabel = nullptr;
    friend class TextPaperWidget;
};

} // namespace textprint
