#include "framework/report/DocumentExport.h"

#include "framework/report/PageRenderer.h"
#include "framework/report/PageSpool.h"
#include "framework/report/PdfJoin.h"
#include "framework/report/ReportError.h"
#include "framework/report/SpreadsheetWriter.h"
#include "framework/report/TableGrid.h"
#include "framework/routines/SafeFileWriter.h"
#include "framework/routines/FileSet.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace report {

namespace {

const DeviceInfo kDevices[] = {
    {Device::Screen, "Screen", ""},         {Device::Printer, "Printer", ""},
    {Device::RTF, "RTFFile", ".RTF"},       {Device::HTML, "HTMLFile", ".HTML"},
    {Device::CSS2, "CSS2File", ".HTM"},     {Device::BMP, "GraphicFile", ".BMP"},
    {Device::JPEG, "GraphicFile", ".JPG"},  {Device::Lotus, "LotusFile", ".WK1"},
    {Device::Quattro, "QuattroFile", ".WQ1"}, {Device::Excel, "ExcelFile", ".XLS"},
    {Device::PDF, "PDFFile", ".PDF"},
};

[[noreturn]] void cannotWrite(const QString &file, const QString &why)
{
    throw ReportError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(file, why));
}

void saveBytes(const QString &fileName, const QByteArray &bytes)
{
    try {
        writeFileSafely(fileName, bytes);
    } catch (const FileWriteError &e) {
        cannotWrite(fileName, e.reason());
    }
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString cssFont(const TextFont &f)
{
    return QStringLiteral("font-family:'%1';font-size:%2pt;%3%4%5")
        .arg(f.family)
        .arg(f.size)
        .arg(f.bold ? QStringLiteral("font-weight:bold;") : QString())
        .arg(f.italic ? QStringLiteral("font-style:italic;") : QString())
        .arg(f.underline ? QStringLiteral("text-decoration:underline;") : QString());
}

const char *cssAlign(Align a)
{
    return a == Align::Center ? "center" : a == Align::Right ? "right" : "left";
}

// Back and forward links between the pages of one file.
QString pageLinks(int page, int count)
{
    QString s = QStringLiteral("<p class=\"nav\">");
    if (page > 0)
        s += QStringLiteral("<a href=\"#pagina%1\">&lt;&lt;</a> ").arg(page);
    s += QStringLiteral("Página %1 de %2").arg(page + 1).arg(count);
    if (page + 1 < count)
        s += QStringLiteral(" <a href=\"#pagina%1\">&gt;&gt;</a>").arg(page + 2);
    return s + QStringLiteral("</p>\n");
}

// A length of the page (millimetres) or a line's weight (points) as the page's style writes it:
// two decimals.
QString cssNumber(double v)
{
    return QString::number(v, 'f', 2);
}

QString rtfText(const QString &s)
{
    QString out;
    for (QChar c : s) {
        ushort u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QLatin1Char('\\') + QString(c);
        else if (u < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(short(u));
    }
    return out;
}

int twips(double mm)
{
    return qRound(mm * 1440.0 / 25.4);
}

} // namespace

const DeviceInfo &deviceInfo(Device d)
{
    for (const DeviceInfo &i : kDevices)
        if (i.device == d)
            return i;
    return kDevices[0];
}

bool isFileDevice(Device d)
{
    return d != Device::Screen && d != Device::Printer;
}

QString imagePageFileName(const QString &fileName, int page)
{
    if (page <= 1)
        return fileName;
    QFileInfo fi(fileName);
    const QString suffix = fi.suffix();
    QString base = fileName.left(fileName.size() - suffix.size() - (suffix.isEmpty() ? 0 : 1));
    return base + QStringLiteral("-%1").arg(page) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QByteArray htmlDocument(const ReportDocument &doc)
{
    const TableGrid grid = buildTableGrid(doc);
    QString h = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>%1</title>\n"
                               "<style>td{padding:1px 4px;white-space:nowrap} .nav{font-family:sans-serif}</style>\n"
                               "</head><body>\n").arg(esc(doc.name));
    size_t r = 0;
    for (int p = 0; p < doc.pageCount(); ++p) {
        h += QStringLiteral("<a id=\"pagina%1\"></a>\n").arg(p + 1);
        h += pageLinks(p, doc.pageCount());
        h += QStringLiteral("<table border=\"0\" cellspacing=\"0\">\n");
        for (; r < grid.rows.size() && grid.rows[r].page == p; ++r) {
            h += QStringLiteral("<tr>");
            for (const TableCell &c : grid.rows[r].cells) {
                if (!c.used) {
                    h += QStringLiteral("<td></td>");
                    continue;
                }
                h += QStringLiteral("<td style=\"text-align:%1;%2\">%3</td>")
                         .arg(QLatin1String(cssAlign(c.align)), cssFont(c.font), esc(c.text));
            }
            h += QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</table>\n<hr>\n");
    }
    h += QStringLiteral("</body></html>\n");
    return h.toUtf8();
}

QByteArray css2Document(const ReportDocument &doc)
{
    QString h = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>%1</title>\n"
                               "<style>.pg{position:relative;background:#fff;border:1px solid #999;margin:8px 0}"
                               ".pg div{position:absolute;overflow:visible;white-space:pre}"
                               ".pg div.w{white-space:pre-wrap} .nav{font-family:sans-serif}</style>\n"
                               "</head><body style=\"background:#ddd\">\n").arg(esc(doc.name));
    for (int p = 0; p < doc.pageCount(); ++p) {
        const Page &page = doc.pages[size_t(p)];
        h += QStringLiteral("<a id=\"pagina%1\"></a>\n").arg(p + 1);
        h += pageLinks(p, doc.pageCount());
        h += QStringLiteral("<div class=\"pg\" style=\"width:%1mm;height:%2mm\">\n").arg(cssNumber(page.width), cssNumber(page.height));
        for (const PageItem &it : page.items) {
            const QString box = QStringLiteral("left:%1mm;top:%2mm;width:%3mm;height:%4mm;")
                                    .arg(cssNumber(it.rect.left()), cssNumber(it.rect.top()), cssNumber(it.rect.width()), cssNumber(it.rect.height()));
            switch (it.kind) {
            case PageItem::Kind::Text:
                h += QStringLiteral("<div%1 style=\"%2text-align:%3;%4\">%5</div>\n")
                         .arg(it.wordWrap ? QStringLiteral(" class=\"w\"") : QString(), box,
                              QLatin1String(cssAlign(it.align)), cssFont(it.font), esc(it.text));
                break;
            case PageItem::Kind::Line:
                h += QStringLiteral("<div style=\"left:%1mm;top:%2mm;width:%3mm;height:%4mm;border-%5:%6pt solid #000\"></div>\n")
                         .arg(cssNumber(it.rect.left()), cssNumber(it.rect.top()),
                              it.vertical ? QStringLiteral("0") : cssNumber(it.rect.width()),
                              it.vertical ? cssNumber(it.rect.height()) : QStringLiteral("0"),
                              it.vertical ? QStringLiteral("left") : QStringLiteral("top"), cssNumber(it.weight));
                break;
            case PageItem::Kind::Frame:
                h += QStringLiteral("<div style=\"%1box-sizing:border-box;border:%2pt solid #000\"></div>\n").arg(box, cssNumber(it.weight));
                break;
            case PageItem::Kind::Image: {
                QByteArray png;
                QBuffer buf(&png);
                buf.open(QIODevice::WriteOnly);
                it.image.save(&buf, "PNG");
                h += QStringLiteral("<div style=\"%1\"><img style=\"max-width:100%;max-height:100%\" src=\"data:image/png;base64,%2\"></div>\n")
                         .arg(box, QString::fromLatin1(png.toBase64()));
                break;
            }
            }
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</body></html>\n");
    return h.toUtf8();
}

QByteArray rtfDocument(const ReportDocument &doc)
{
    const TableGrid grid = buildTableGrid(doc);
    QStringList fonts;
    auto fontIndex = [&](const QString &family) {
        int i = int(fonts.indexOf(family));
        if (i < 0) {
            fonts << family;
            i = int(fonts.size()) - 1;
        }
        return i;
    };
    fontIndex(QStringLiteral("DejaVu Sans"));
    // Body first, so the font table knows every family.
    QString body;
    const double pageW = doc.pages.empty() ? 210 : doc.pages[0].width;
    const double pageH = doc.pages.empty() ? 297 : doc.pages[0].height;
    const double left = grid.columnX.empty() ? 10 : std::min(10.0, grid.columnX.front());
    size_t r = 0;
    for (int p = 0; p < doc.pageCount(); ++p) {
        if (p > 0)
            body += QStringLiteral("\\page\n");
        double lastTop = left;
        for (; r < grid.rows.size() && grid.rows[r].page == p; ++r) {
            const TableRow &row = grid.rows[r];
            // Space before the paragraph keeps the rows where the page had them.
            const int gap = std::max(0, twips(row.top - lastTop) - 200);
            lastTop = row.top + 4.0;
            QString tabs, text;
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const TableCell &cell = row.cells[c];
                if (!cell.used)
                    continue;
                const double x = grid.columnX[c] - left;
                const double w = grid.columnWidth[c];
                if (cell.align == Align::Right)
                    tabs += QStringLiteral("\\tqr\\tx%1").arg(twips(x + w));
                else if (cell.align == Align::Center)
                    tabs += QStringLiteral("\\tqc\\tx%1").arg(twips(x + w / 2));
                else if (x > 0.5)
                    tabs += QStringLiteral("\\tx%1").arg(twips(x));
                if (cell.align != Align::Left || x > 0.5)
                    text += QStringLiteral("\\tab ");
                text += QStringLiteral("{\\f%1\\fs%2%3%4%5 %6}")
                            .arg(fontIndex(cell.font.family))
                            .arg(qRound(cell.font.size * 2))
                            .arg(cell.font.bold ? QStringLiteral("\\b") : QString())
                            .arg(cell.font.italic ? QStringLiteral("\\i") : QString())
                            .arg(cell.font.underline ? QStringLiteral("\\ul") : QString())
                            .arg(rtfText(cell.text));
            }
            body += QStringLiteral("\\pard\\sb%1%2 %3\\par\n").arg(gap).arg(tabs, text);
        }
    }
    QString h = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl");
    for (int i = 0; i < fonts.size(); ++i)
        h += QStringLiteral("{\\f%1\\fswiss %2;}").arg(i).arg(rtfText(fonts[i]));
    h += QStringLiteral("}\n{\\info{\\title %1}}\n").arg(rtfText(doc.name));
    h += QStringLiteral("\\paperw%1\\paperh%2\\margl%3\\margr%3\\margt%3\\margb%3\n")
             .arg(twips(pageW)).arg(twips(pageH)).arg(twips(left));
    h += body + QStringLiteral("}\n");
    return h.toLatin1();
}

namespace {

// The page size is given upright and the orientation turns it: a landscape size with the
// landscape orientation would be turned back to portrait and cut the page.
QPageLayout layoutFor(const Page &pg)
{
    return QPageLayout(QPageSize(QSizeF(std::min(pg.width, pg.height), std::max(pg.width, pg.height)), QPageSize::Millimeter),
                       pg.width > pg.height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

PagePainter::PagePainter(QPagedPaintDevice &device, int fromPage, int toPage)
    : m_device(device), m_from(std::max(1, fromPage)), m_to(toPage)
{
}

PagePainter::~PagePainter()
{
    end();
}

bool PagePainter::paint(const Page &pg, int pageNo)
{
    if (pageNo < m_from || (m_to > 0 && pageNo > m_to))
        return true;
    if (!m_painter) {
        m_device.setPageLayout(layoutFor(pg));
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(&m_device)) {
            m_painter.reset();
            return false;
        }
    } else {
        m_device.setPageLayout(layoutFor(pg));
        m_device.newPage();
    }
    // The device may keep a printable-area offset; paint from the paper's corner.
    const QRectF paper = m_device.pageLayout().fullRectPixels(m_device.logicalDpiX());
    const QRectF paint = m_device.pageLayout().paintRectPixels(m_device.logicalDpiX());
    m_painter->save();
    m_painter->translate(paper.topLeft() - paint.topLeft());
    paintPage(*m_painter, pg, m_device.logicalDpiX() / 25.4);
    m_painter->restore();
    ++m_painted;
    return true;
}

void PagePainter::end()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

bool paintDocument(const PageSource &pages, QPagedPaintDevice &device, int fromPage, int toPage,
                   const std::function<bool()> &cancelled)
{
    if (pages.pageCount() == 0)
        return true;
    const int last = toPage <= 0 ? pages.pageCount() : std::min(toPage, pages.pageCount());
    const int first = std::max(1, fromPage);
    PagePainter painter(device, first, last);
    for (int i = first; i <= last; ++i) {
        if (cancelled && cancelled())
            return false;
        if (!painter.paint(*pages.page(i), i))
            return false;
    }
    return true;
}

bool paintDocument(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage,
                   const std::function<bool()> &cancelled)
{
    // Not owned: the document outlives the run.
    return paintDocument(DocumentPages(DocumentPtr(std::shared_ptr<void>(), &doc)), device, fromPage, toPage, cancelled);
}

// ---------------------------------------------------------------- paged device sink

PagedDeviceSink::PagedDeviceSink(QPagedPaintDevice &device, int fromPage, int toPage, std::function<bool()> cancelled)
    : m_painter(device, fromPage, toPage), m_cancel(std::move(cancelled))
{
}

PagedDeviceSink::~PagedDeviceSink() = default;

bool PagedDeviceSink::goOn()
{
    if (!m_ok)
        return false;
    if (m_cancel && m_cancel()) {
        m_cancelled = true;
        m_ok = false;
    }
    return m_ok;
}

bool PagedDeviceSink::paint(const Page &page, int pageNo)
{
    if (!goOn())
        return false;
    if (!m_painter.paint(page, pageNo))
        m_ok = false;
    return m_ok;
}

void PagedDeviceSink::addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts)
{
    if (!m_ok)
        return;
    if (!m_spool && counts.empty()) {
        paint(page, pageNo);
        return;
    }
    if (!m_spool)
        m_spool = std::make_unique<PageSpool>(QString(), 1);
    m_spool->addPage(std::move(page), pageNo, std::move(counts));
}

void PagedDeviceSink::finish(int pageCount)
{
    m_pageCount = pageCount;
    if (m_spool && m_ok) {
        m_spool->finish(pageCount);
        if (!paintSpooled(*m_spool))
            m_ok = false;
    }
    m_spool.reset();
    m_painter.end();
}

bool PagedDeviceSink::paintSpooled(PageSpool &spool)
{
    for (int i = 1; i <= spool.pageCount(); ++i)
        if (!paint(*spool.page(i), spool.pageNoOf(i)))
            return false;
    return true;
}

// ---------------------------------------------------------------- PDF

namespace {

void setUpPdfWriter(QPdfWriter &writer, const PdfInfo &pdf)
{
    writer.setResolution(600);
    writer.setTitle(pdf.title);
    writer.setCreator(pdf.creator);
    // Author and subject travel in the document's XMP metadata.
    writer.setDocumentXmpMetadata(QStringLiteral(
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
        "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%3</rdf:li></rdf:Alt></dc:description>"
        "<pdf:Keywords>%3</pdf:Keywords><xmp:CreatorTool>%4</xmp:CreatorTool>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
        .arg(esc(pdf.title), esc(pdf.author), esc(pdf.subject), esc(pdf.creator)).toUtf8());
}

// A part of a long PDF, painted on a thread of its own into a temporary file. Its first failed
// write is kept: QPdfWriter does not tell when its device fails.
class PartFile : public QTemporaryFile
{
public:
    QString failure() const { return m_failure; }
    // Writes out what the file still buffers; false (failure() says why) when a write failed.
    bool finish()
    {
        errno = 0;
        if (!flush() && m_failure.isEmpty())
            m_failure = writeFailureReason(errno, errorString());
        return m_failure.isEmpty();
    }

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        errno = 0;
        const qint64 written = QTemporaryFile::writeData(data, len);
        if (written != len && m_failure.isEmpty())
            m_failure = writeFailureReason(errno, errorString());
        return written;
    }

private:
    QString m_failure;
};

[[noreturn]] void cannotWriteParts(const QString &why)
{
    throw ReportError(QStringLiteral("Não foi possível gravar o arquivo temporário das páginas: %1").arg(why));
}

// Paints the spooled pages of a PDF export on several threads: each thread owns a QPdfWriter on a
// part file of its own and paints one run of pages on it (the first thread the first run, and so
// on); this thread reads the pages from the spool, which is not to be shared, and hands each over
// through a short queue, so that a few pages a thread are in memory at a time. The parts are then
// joined into the file.
class ThreadedPdfPainter
{
public:
    ThreadedPdfPainter(PageSpool &spool, const PdfInfo &pdf, int threads) : m_spool(spool), m_pdf(pdf)
    {
        const int n = spool.pageCount();
        const int k = std::max(1, std::min(threads, n));
        for (int w = 0; w < k; ++w) {
            auto part = std::make_unique<Part>();
            part->next = 1 + int(qint64(n) * w / k);
            part->end = 1 + int(qint64(n) * (w + 1) / k);
            errno = 0;
            if (!part->file.open())
                cannotWriteParts(writeFailureReason(errno, part->file.errorString()));
            m_parts.push_back(std::move(part));
        }
    }

    ~ThreadedPdfPainter() { stop(); }

    // Paints every page; false when `goOn` stopped the run or a part could not start painting.
    // Raises what reading the spool or a painting thread raised.
    bool paint(const std::function<bool()> &goOn)
    {
        for (auto &part : m_parts)
            part->thread = std::thread([this, p = part.get()] { paintPart(*p); });
        bool stopped = false;
        for (;;) {
            Part *part = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_room.wait(lock, [&] { return m_abort || (part = nextPart()) || allHanded(); });
                if (m_abort || !part)
                    break;
            }
            if (!goOn()) {
                stopped = true;
                break;
            }
            const int index = part->next;
            Item item{m_spool.page(index), m_spool.pageNoOf(index)};
            {
                std::lock_guard lock(m_mutex);
                part->queue.push_back(std::move(item));
                ++part->next;
            }
            m_work.notify_all();
        }
        if (stopped) {
            std::lock_guard lock(m_mutex);
            m_abort = true;
        }
        m_work.notify_all();
        stop();
        for (const auto &part : m_parts)
            if (part->error)
                std::rethrow_exception(part->error);
        if (stopped)
            return false;
        for (const auto &part : m_parts) {
            if (!part->painted)
                return false;
            if (!part->file.finish())
                cannotWriteParts(part->file.failure());
        }
        return true;
    }

    // Joins the parts into `out`; false when `out` refused a write.
    bool join(QIODevice &out)
    {
        std::vector<QIODevice *> parts;
        for (const auto &part : m_parts)
            parts.push_back(&part->file);
        return joinPdfParts(parts, out);
    }

private:
    using Item = std::pair<std::shared_ptr<const Page>, int>;   // the page, its number
    static constexpr size_t kQueued = 4;

    struct Part
    {
        PartFile file;
        std::deque<Item> queue;
        int next = 0, end = 0;   // the spool's pages still to hand over: next to end - 1
        bool painted = false;
        std::exception_ptr error;
        std::thread thread;
    };

    // The part with the fewest pages waiting that has room for one more; null when none has.
    Part *nextPart() const
    {
        Part *best = nullptr;
        for (const auto &p : m_parts)
            if (p->next < p->end && p->queue.size() < kQueued && (!best || p->queue.size() < best->queue.size()))
                best = p.get();
        return best;
    }

    bool allHanded() const
    {
        return std::all_of(m_parts.begin(), m_parts.end(), [](const auto &p) { return p->next == p->end; });
    }

    void paintPart(Part &part)
    {
        try {
            QPdfWriter writer(&part.file);
            setUpPdfWriter(writer, m_pdf);
            PagePainter painter(writer);
            bool ok = true;
            for (;;) {
                Item item;
                {
                    std::unique_lock lock(m_mutex);
                    m_work.wait(lock, [&] { return m_abort || !part.queue.empty() || part.next == part.end; });
                    if (m_abort || part.queue.empty())
                        break;
                    item = std::move(part.queue.front());
                    part.queue.pop_front();
                }
                m_room.notify_one();
                if (!painter.paint(*item.first, item.second)) {
                    ok = false;
                    break;
                }
            }
            painter.end();
            std::lock_guard lock(m_mutex);
            part.painted = ok && !m_abort;
            if (!ok)
                m_abort = true;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            part.error = std::current_exception();
            m_abort = true;
        }
        m_room.notify_one();
        m_work.notify_all();
    }

    // Every thread stopped and joined (an error or a stop ends the others' runs).
    void stop()
    {
        bool running = false;
        for (const auto &part : m_parts)
            running = running || part->thread.joinable();
        if (!running)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (!allHanded())
                m_abort = true;
        }
        m_work.notify_all();
        for (auto &part : m_parts)
            if (part->thread.joinable())
                part->thread.join();
    }

    PageSpool &m_spool;
    const PdfInfo &m_pdf;
    std::vector<std::unique_ptr<Part>> m_parts;
    std::mutex m_mutex;
    std::condition_variable m_work;   // a page queued, or the run over
    std::condition_variable m_room;   // a queue has room again, or a thread stopped
    bool m_abort = false;
};

// The PDF export's sink: pages painted as they come go straight to the file; pages that waited
// for their count are painted on several threads when they are many and nothing was painted yet
// (the parts then make the whole file).
class PdfFileSink : public PagedDeviceSink
{
public:
    PdfFileSink(QPdfWriter &writer, SafeFileDevice &file, const PdfInfo &pdf, const PdfPainting &painting)
        : PagedDeviceSink(writer), m_file(file), m_pdf(pdf), m_painting(painting)
    {
    }

protected:
    bool paintSpooled(PageSpool &spool) override
    {
        const int threads = m_painting.threads > 0 ? m_painting.threads : std::min(QThread::idealThreadCount(), 4);
        if (threads < 2 || spool.pageCount() < std::max(2, m_painting.threadedFrom) || pagesPainted() > 0)
            return PagedDeviceSink::paintSpooled(spool);
        ThreadedPdfPainter painter(spool, m_pdf, threads);
        if (!painter.paint([this] { return goOn(); }))
            return false;
        // A write the file refused is told by the file itself, with its cause.
        return painter.join(m_file) || m_file.failed();
    }

private:
    SafeFileDevice &m_file;
    const PdfInfo &m_pdf;
    PdfPainting m_painting;
};

} // namespace

int exportPdf(ReportEngine &engine, const QString &fileName, const PdfInfo &pdf, const PdfPainting &painting)
{
    std::unique_ptr<SafeFileDevice> file;
    try {
        file = std::make_unique<SafeFileDevice>(fileName);
    } catch (const FileWriteError &e) {
        cannotWrite(fileName, e.reason());
    }
    bool painted = true;
    int pages = 0;
    {
        // When the pages are painted on several threads, this writer paints none and writes nothing.
        QPdfWriter writer(file.get());
        setUpPdfWriter(writer, pdf);
        PdfFileSink sink(writer, *file, pdf, painting);
        engine.generate(sink);
        painted = sink.ok();
        pages = sink.pageCount();
    }
    if (!painted)
        cannotWrite(fileName, QStringLiteral("falha ao desenhar as páginas"));
    file->commit();
    if (file->failed())
        cannotWrite(fileName, file->reason());
    return pages;
}

void exportDocument(const ReportDocument &doc, Device device, const QString &fileName, const PdfInfo &pdf)
{
    switch (device) {
    case Device::Screen:
    case Device::Printer:
        throw ReportError(QStringLiteral("O dispositivo \"%1\" não grava arquivo.").arg(QLatin1String(deviceInfo(device).deviceType)));
    case Device::HTML:
        saveBytes(fileName, htmlDocument(doc));
        return;
    case Device::CSS2:
        saveBytes(fileName, css2Document(doc));
        return;
    case Device::RTF:
        saveBytes(fileName, rtfDocument(doc));
        return;
    case Device::Lotus:
        saveBytes(fileName, writeLotusWk1(buildTableGrid(doc)));
        return;
    case Device::Quattro:
        saveBytes(fileName, writeQuattroWq1(buildTableGrid(doc)));
        return;
    case Device::Excel:
        saveBytes(fileName, writeExcelXls(buildTableGrid(doc), doc.name));
        return;
    case Device::BMP:
    case Device::JPEG: {
        // Every page is rendered before the first file is written, so a failure leaves
        // no partial set of pages behind.
        std::vector<QByteArray> files;
        for (const Page &pg : doc.pages) {
            QImage img = renderPageImage(pg, 96);
            QByteArray bytes;
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            if (device == Device::BMP)
                img.convertToFormat(QImage::Format_Indexed8).save(&buf, "BMP");
            else
                img.save(&buf, "JPG", 90);
            files.push_back(bytes);
        }
        // The pages are one set: written apart and put in place whole, so a failure halfway keeps
        // the earlier export as it was, and a shorter export leaves none of its extra pages.
        QList<QPair<QString, QByteArray>> set;
        for (size_t i = 0; i < files.size(); ++i)
            set.append({imagePageFileName(fileName, int(i) + 1), files[i]});
        QStringList stale;
        for (int page = int(files.size()) + 1; QFileInfo(imagePageFileName(fileName, page)).isFile(); ++page)
            stale << imagePageFileName(fileName, page);
        try {
            WriteFileSet(set, stale);
        } catch (const FileWriteError &e) {
            cannotWrite(e.fileName(), e.reason());
        }
        return;
    }
    case Device::PDF: {
        // The document is made in memory and written by the checked writer: QPdfWriter does not
        // tell when its device fails, and a full disk must never leave a cut file behind.
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&out);
            setUpPdfWriter(writer, pdf);
            if (!paintDocument(doc, writer))
                cannotWrite(fileName, QStringLiteral("falha ao desenhar as páginas"));
        }
        out.close();
        saveBytes(fileName, bytes);
        return;
    }
    }
}

} // namespace report
