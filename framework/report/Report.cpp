#include "framework/report/Report.h"

#include "framework/mainwin/DockHost.h"
#include "framework/report/ReportError.h"
#include "framework/report/PrintPreview.h"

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

bool printWithDialog(const ReportDocument &doc, QWidget *parent, const std::function<bool()> &cancelled)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setFromTo(1, std::max(1, doc.pageCount()));
    printer.setDocName(doc.name);
    if (!runPrintDialog(printer, parent))
        return false;
    int from = 1, to = doc.pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage() > 0 ? printer.toPage() : to;
    }
    if (!paintDocument(doc, printer, from, to, cancelled))
        return false;
    return true;
}

Report::Report(QObject *parent) : QObject(parent) {}

Report::~Report() = default;

void Report::loadTemplate()
{
    m_template.reset();
    ReportTemplate t = readTemplate(m_templateFile);
    bindTemplate(t, m_pipelines, m_handlers);
    m_template = std::move(t);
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
    DocumentPtr doc = generate();
    switch (device) {
    case Device::Screen: {
        auto *preview = new TrbPrintPreview(doc);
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
        return;
    }
    default:
        exportDocument(*doc, device, m_textFile);
        return;
    }
}

} // namespace report
