#pragma once
// TrbPrintPreview, the report preview, a tab beside the report form: the pages of one generated
// report with zoom (whole page, page width, 100 %, a typed percentage), page navigation,
// keys, print and close (cancel while printing).

#include "framework/report/PageSpool.h"

#include <QScrollArea>
#include <QWidget>

class QLineEdit;
class QStatusBar;
class QToolButton;
class QFrame;

namespace report {

// The page viewer (the preview's ppViewer1).
class PreviewViewer : public QScrollArea
{
    Q_OBJECT
public:
    enum class ZoomSetting { WholePage, PageWidth, Percentage };

    explicit PreviewViewer(QWidget *parent = nullptr);
    // The pages shown: fetched one at a time, only the one on screen painted.
    void setPages(PageSourcePtr pages);
    void setDocument(DocumentPtr doc);
    PageSourcePtr pages() const { return m_pages; }
    // The source has more pages, or has completed (its page counts filled): the status and the
    // page on screen follow.
    void pagesAdded();

    int pageNo() const { return m_page; }     // from 1
    int pageCount() const { return m_pages ? m_pages->pageCount() : 0; }
    void gotoPage(int page);
    void firstPage() { gotoPage(1); }
    void priorPage() { gotoPage(m_page - 1); }
    void nextPage() { gotoPage(m_page + 1); }
    void lastPage() { gotoPage(pageCount()); }

    ZoomSetting zoomSetting() const { return m_setting; }
    void setZoomSetting(ZoomSetting s);
    int zoomPercentage() const { return m_percent; }
    void setZoomPercentage(int percent);   // sets the Percentage setting

    QString statusText() const;
    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    void scrollPageArea(int dx, int dy);   // in whole visible widths/heights

signals:
    void pageChanged();
    void statusChanged();
    void printStateChanged();
    // A page was painted on screen (its number), for what waits for the first page.
    void pagePainted(int pageNo);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void relayout();
    double pixelsPerMm() const;

    PageSourcePtr m_pages;
    int m_page = 1;
    ZoomSetting m_setting = ZoomSetting::Percentage;
    int m_percent = 100;
    bool m_busy = false;
    class PaperWidget *m_paper = nullptr;
    friend class PaperWidget;
};

class TrbPrintPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TrbPrintPreview(PageSourcePtr pages, QWidget *parent = nullptr);
    explicit TrbPrintPreview(DocumentPtr doc, QWidget *parent = nullptr);

    QFrame *pnlPreviewBar = nullptr;
    QToolButton *spbPreviewPrint = nullptr;
    QToolButton *spbPreviewWhole = nullptr;
    QToolButton *spbPreviewWidth = nullptr;
    QToolButton *spbPreview100Percent = nullptr;
    QLineEdit *mskPreviewPercentage = nullptr;
    QToolButton *spbPreviewFirst = nullptr;
    QToolButton *spbPreviewPrior = nullptr;
    QToolButton *spbPreviewNext = nullptr;
    QToolButton *spbPreviewLast = nullptr;
    QLineEdit *mskPreviewPage = nullptr;
    QToolButton *spbPreviewClose = nullptr;
    PreviewViewer *ppViewer1 = nullptr;
    QStatusBar *statusBar = nullptr;

    void ApplyLanguageTexts();
    void AttachReport(PageSourcePtr pages);
    PreviewViewer *GetViewerControl() const { return ppViewer1; }

    void spbPreviewPrintClick();
    void spbPreviewCloseClick();
    bool isPrinting() const { return m_printing; }

signals:
    // The pages went to the printer (never after a cancelled dialog or a cancelled run).
    void printed();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    bool FormKeyDown(QKeyEvent *e);
    void mskPreviewPageKeyPress();
    void mskPreviewPercentageKeyPress();
    void ppViewerPageChange();
    void ppViewerStatusChange();
    void ppViewer1PrintStateChange();
    void updateZoomButtons();

    bool m_printing = false;
    bool m_cancel = false;
};

} // namespace report
