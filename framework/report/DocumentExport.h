#pragma once
// DeviceInfo: the report's output devices: the names a form's device menu uses, their export file
// extensions, and the writers that turn a generated document into each file.

#include "framework/report/PageModel.h"
#include "framework/report/PageSpool.h"
#include "framework/report/ReportEngine.h"

#include <QString>
#include <memory>

class QPagedPaintDevice;
class QPainter;

namespace report {

enum class Device { Screen, Printer, RTF, HTML, CSS2, BMP, JPEG, Lotus, Quattro, Excel, PDF };

struct DeviceInfo
{
    Device device;
    const char *deviceType;   // the report's device type ("Screen", "PDFFile", ...)
    const char *extension;    // export file extension with its dot; empty for screen and printer
};

const DeviceInfo &deviceInfo(Device d);
bool isFileDevice(Device d);

// Document information written into PDF files.
struct PdfInfo
{
    QString title = QStringLiteral("Valtri - Zadaderu Vuzizudizaza");
    QString author = QStringLiteral("Valtri - Zadaderu Vuzizudizaza");
    QString subject = QStringLiteral("Valtri");
    QString creator = QStringLiteral("Equipe Valtri");
};

// Writes the document to `fileName` in the device's format. Each file is written under a
// temporary name and renamed when complete. Images: one file a page, the first under
// `fileName`, the next ones with the page number before the extension (Name-2.BMP).
// Raises ReportError naming the file when it cannot be written.
void exportDocument(const ReportDocument &doc, Device device, const QString &fileName,
                    const PdfInfo &pdf = {});

// Paints every page on a paged device (PDF writer, printer), one device page per report page.
// `cancelled` is asked between pages; returns false when it stopped the run.
bool paintDocument(const ReportDocument &doc, QPagedPaintDevice &device,
                   int fromPage = 1, int toPage = 0, const std::function<bool()> &cancelled = {});
// The same from pages fetched one at a time (the preview's spool).
bool paintDocument(const PageSource &pages, QPagedPaintDevice &device,
                   int fromPage = 1, int toPage = 0, const std::function<bool()> &cancelled = {});

// Paints pages one at a time on a paged device, in the order they come; pages outside
// fromPage..toPage (toPage 0: to the end) are skipped. The painter starts on the first page
// painted, with that page's size.
class PagePainter
{
public:
    explicit PagePainter(QPagedPaintDevice &device, int fromPage = 1, int toPage = 0);
    ~PagePainter();
    PagePainter(const PagePainter &) = delete;
    PagePainter &operator=(const PagePainter &) = delete;

    // False when the device could not start painting.
    bool paint(const Page &page, int pageNo);
    // Ends the painting (a device that painted nothing gets no page).
    void end();
    int pagesPainted() const { return m_painted; }

private:
    QPagedPaintDevice &m_device;
    std::unique_ptr<QPainter> m_painter;
    int m_from, m_to;
    int m_painted = 0;
};

// A paged device as a page sink: each page is painted as it comes and let go. Pages that wait
// for the number of pages ("Página 3 de 12") and every page after them go to a PageSpool, not
// kept in memory, and are painted from there once the count is known.
class PagedDeviceSink : public PageSink
{
public:
    PagedDeviceSink(QPagedPaintDevice &device, int fromPage = 1, int toPage = 0,
                    std::function<bool()> cancelled = {});
    ~PagedDeviceSink() override;

    void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts) override;
    void finish(int pageCount) override;
    int pageCount() const { return m_pageCount; }
    // False when the device failed to start or `cancelled` stopped the run.
    bool ok() const { return m_ok; }
    bool wasCancelled() const { return m_cancelled; }

protected:
    // Paints the pages that waited in the spool, their counts filled, one after the other on the
    // device; false when painting stopped. An exporter may paint them otherwise.
    virtual bool paintSpooled(PageSpool &spool);
    // False, and the run marked stopped, once `cancelled` asks to stop.
    bool goOn();
    int pagesPainted() const { return m_painter.pagesPainted(); }

private:
    bool paint(const Page &page, int pageNo);
    PagePainter m_painter;
    std::function<bool()> m_cancel;
    std::unique_ptr<PageSpool> m_spool;
    bool m_ok = true;
    bool m_cancelled = false;
    int m_pageCount = 0;
};

// How a PDF export paints the pages that waited for their count ("Página 3 de 12"): once they
// are `threadedFrom` or more, on several threads, a run of pages each into a PDF of its own,
// joined into the file at the end (QPdfWriter paints on one thread a writer). When pages were
// already painted straight into the file (those before the first that waited), the rest follow
// them there on one thread.
struct PdfPainting
{
    int threadedFrom = 200;
    int threads = 0;   // 0: as many as the machine has cores, at most 4; 1: one thread
};

// Makes a report straight into a PDF file, page by page: written under a temporary name and
// renamed when complete, as exportDocument does. Raises ReportError naming the file when it
// cannot be written (and whatever the engine raises). Returns the number of pages.
int exportPdf(ReportEngine &engine, const QString &fileName, const PdfInfo &pdf = {},
              const PdfPainting &painting = {});

// The text formats, as bytes (exposed for tests).
QByteArray htmlDocument(const ReportDocument &doc);
QByteArray css2Document(const ReportDocument &doc);
QByteArray rtfDocument(const ReportDocument &doc);
QString imagePageFileName(const QString &fileName, int page);   // page counted from 1

} // namespace report
