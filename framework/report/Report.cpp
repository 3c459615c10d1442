#include "framework/report/Report.h"

#include "framework/mainwin/DockHost.h"
#include "framework/report/ReportError.h"
#include "framework/report/PrintPreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

namespace report {

namespace {
PrintDialogFunction &printDialogFunction()
{
    static PrintDialogFunction f;
    return f;
}
} // namespace

void setPrintDialogFunction(PrintDialogFunction f)
{
    printDialogFunction() = std::move(f);
}

bool runPrintDialog(QPrinter &printer, QWidget *parent)
{
    if (printDialogFunction())
        return printDialogFunction()(printer, parent);
    QPrintDialog dlg(&printer, parent);
    return dlg.exec() == QDialog::Accepted;
}

bool printWithDialog(const PageSource &pages, QWidget *parent, const std::function<bool()> &cancelled)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setFromTo(1, std::max(1, pages.pageCount()));
    printer.setDocName(pages.name());
    if (!runPrintDialog(printer, parent))
        return false;
    int from = 1, to = pages.pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage() > 0 ? printer.toPage() : to;
    }
    if (!paintDocument(pages, printer, from, to, cancelled))
        return false;
    return true;
}

namespace {

// The preview's feed: each page goes to the spool as it is finished; the preview opens with the
// first page and hears of the next ones now and then, the screen painted in between, so the
// first page shows while the rest are still being made. Only painting and timers run meanwhile:
// the user's clicks and keys wait for the last page, as they waited for the whole run before.
class PreviewFeed : public PageSink
{
public:
    PreviewFeed(PageSpool &spool, std::function<TrbPrintPreview *()> open) : m_spool(spool), m_open(std::move(open)) {}

    void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts) override
    {
        m_spool.addPage(std::move(page), pageNo, std::move(counts));
        if (!m_opened)
            open();
        else if (m_clock.elapsed() >= 250)
            tell();
    }

    void finish(int pageCount) override
    {
        m_spool.finish(pageCount);
        if (!m_opened)
            open();
        else
            tell();
    }

    TrbPrintPreview *preview() const { return m_preview; }

private:
    // Once: a preview closed while the pages are made stays closed.
    void open()
    {
        m_opened = true;
        m_preview = m_open();
        tell();
    }
    void tell()
    {
        if (m_preview)
            m_preview->ppViewer1->pagesAdded();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_clock.start();
    }

    PageSpool &m_spool;
    std::function<TrbPrintPreview *()> m_open;
    QPointer<TrbPrintPreview> m_preview;
    bool m_opened = false;
    QElapsedTimer m_clock;
};

} // namespace

Report::Report(QObject *parent) : QObject(parent) {}

Report::~Report() = default;

void Report::loadTemplate()
{
    m_template.reset();
    m_fieldUses.clear();
    ReportTemplate t = readTemplate(m_templateFile);
    bindTemplate(t, m_pipelines, m_handlers, &m_fieldUses);
    m_template = std::move(t);
}

QStringList Report::fieldsRead(const QString &pipeline) const
{
    const Pipeline *p = m_pipelines.find(pipeline);
    return p ? m_fieldUses.value(p) : QStringList();
}

DocumentPtr Report::generate()
{
    if (!m_template)
        loadTemplate();
    ReportEngine engine(*m_template, m_pipelines, m_handlers);
    if (m_printTime.isValid())
        engine.setPrintTime(m_printTime);
    auto doc = std::make_shared<ReportDocument>(engine.generate());
    if (doc->name.isEmpty())
        doc->name = QFileInfo(m_templateFile).completeBaseName();
    return doc;
}

void Report::generate(PageSink &sink)
{
    if (!m_template)
        loadTemplate();
    ReportEngine engine(*m_template, m_pipelines, m_handlers);
    if (m_printTime.isValid())
        engine.setPrintTime(m_printTime);
    engine.generate(sink);
}

int Report::exportPdf(const QString &fileName)
{
    if (!m_template)
        loadTemplate();
    ReportEngine engine(*m_template, m_pipelines, m_handlers);
    if (m_printTime.isValid())
        engine.setPrintTime(m_printTime);
    return report::exportPdf(engine, fileName);
}

bool Report::deviceOf(const QString &deviceType, const QString &fileName, Device &device)
{
    const QString ext = QLatin1Char('.') + QFileInfo(fileName).suffix();
    for (Device d : {Device::Screen, Device::Printer, Device::RTF, Device::HTML, Device::CSS2, Device::BMP,
                     Device::JPEG, Device::Lotus, Device::Quattro, Device::Excel, Device::PDF}) {
        const DeviceInfo &i = deviceInfo(d);
        if (deviceType.compare(QLatin1String(i.deviceType), Qt::CaseInsensitive) != 0)
            continue;
        if (deviceType == QLatin1String("GraphicFile")
            && ext.compare(QLatin1String(i.extension), Qt::CaseInsensitive) != 0)
            continue;
        device = d;
        return true;
    }
    if (deviceType == QLatin1String("GraphicFile")) {
        device = Device::BMP;
        return true;
    }
    return false;
}

void Report::print(QWidget *parent)
{
    Device device;
    if (!deviceOf(m_deviceType, m_textFile, device))
        throw ReportError(QStringLiteral("Dispositivo de impressão desconhecido: \"%1\"").arg(m_deviceType));
    if (isFileDevice(device) && m_textFile.isEmpty())
        throw ReportError(QStringLiteral("Falta o nome do arquivo para o dispositivo \"%1\".").arg(m_deviceType));

    if (device == Device::PDF) {
        exportPdf(m_textFile);
        emit pagesPrinted();
        return;
    }
    if (device == Device::Printer) {
        // The printer is chosen first; the pages then go to it as they are made.
        if (!m_template)
            loadTemplate();
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setDocName(m_template->name.isEmpty() ? QFileInfo(m_templateFile).completeBaseName() : m_template->name);
        if (!runPrintDialog(printer, parent))
            return;
        int from = 1, to = 0;
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            from = printer.fromPage();
            to = printer.toPage();
        }
        PagedDeviceSink sink(printer, from, to);
        generate(sink);
        if (sink.ok())
            emit pagesPrinted();
        return;
    }
    if (device == Device::Screen) {
        preview();
        return;
    }
    exportDocument(*generate(), device, m_textFile);
}

void Report::preview()
{
    if (!m_template)
        loadTemplate();
    auto spool = std::make_shared<PageSpool>(
        m_template->name.isEmpty() ? QFileInfo(m_templateFile).completeBaseName() : m_template->name);
    PreviewFeed feed(*spool, [this, spool] {
        auto *preview = new TrbPrintPreview(PageSourcePtr(spool));
        m_lastPreview = preview;
        // A freed report (and its form) simply disconnects: the preview never calls a dead form.
        connect(preview, &TrbPrintPreview::printed, this, &Report::previewPrinted);
        connect(preview, &TrbPrintPreview::printed, this, &Report::pagesPrinted);
        const QString caption = m_previewCaption.isEmpty() ? preview->windowTitle() : m_previewCaption;
        if (m_modalPreview) {
            freeOnClose(preview);
            preview->setWindowModality(Qt::ApplicationModal);
            preview->setWindowTitle(caption);
            preview->showMaximized();
        } else {
            dockWindow(preview, caption);
        }
        return preview;
    });
    try {
        generate(feed);
    } catch (...) {
        // A run that fails leaves no preview of half its pages behind.
        if (feed.preview())
            feed.preview()->close();
        throw;
    }
}

} // namespace report
