#pragma once
// Report, one report of a form: its template file, the pipelines and handlers the form offers, the
// chosen output device, and printing: the pages are generated once and sent to the preview
// tab (through a spool file, PageSpool.h), the printer, or an export file.

#include "framework/report/DocumentExport.h"
#include "framework/report/ReportEngine.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QPrinter;

namespace report {

class TrbPrintPreview;

// Asks the user for the printer and pages; false when the dialog was cancelled.
// The program shows the print dialog; tests replace it.
using PrintDialogFunction = std::function<bool(QPrinter &printer, QWidget *parent)>;
void setPrintDialogFunction(PrintDialogFunction f);   // empty restores the dialog
bool runPrintDialog(QPrinter &printer, QWidget *parent);

// Prints the document on a printer chosen in the print dialog. Returns true when pages
// went to the printer; false when the dialog was cancelled or the run was cancelled.
bool printWithDialog(const PageSource &pages, QWidget *parent, const std::function<bool()> &cancelled = {});

class Report : public QObject
{
    Q_OBJECT
public:
    explicit Report(QObject *parent = nullptr);
    ~Report() override;

    QString templateFileName() const { return m_templateFile; }
    void setTemplateFileName(const QString &f) { m_templateFile = f; }
    QString deviceType() const { return m_deviceType; }   // "Screen", "Printer", "PDFFile", ...
    void setDeviceType(const QString &t) { m_deviceType = t; }
    QString textFileName() const { return m_textFile; }   // export file of the file devices
    void setTextFileName(const QString &f) { m_textFile = f; }
    bool allowPrintToFile() const { return m_allowPrintToFile; }
    void setAllowPrintToFile(bool on) { m_allowPrintToFile = on; }
    bool modalPreview() const { return m_modalPreview; }
    void setModalPreview(bool on) { m_modalPreview = on; }
    QString previewCaption() const { return m_previewCaption; }
    void setPreviewCaption(const QString &c) { m_previewCaption = c; }
    void setPrintTime(const QDateTime &t) { m_printTime = t; }

    PipelineSet &pipelines() { return m_pipelines; }
    HandlerSet &handlers() { return m_handlers; }
    void addPipeline(Pipeline *p) { m_pipelines.add(p); }
    void addHandler(const QString &name, Handler h) { m_handlers.add(name, std::move(h)); }

    // Reads the template file and binds it to the pipelines and handlers (ReportError).
    void loadTemplate();
    bool isLoaded() const { return m_template.has_value(); }
    const ReportTemplate &reportTemplate() const { return *m_template; }
    // The fields the loaded template reads of a pipeline (upper case; none before loadTemplate):
    // a form may read only these of its rows, and what its own handlers read.
    QStringList fieldsRead(const QString &pipeline) const;

    // Generates the pages (loading the template first when it is not loaded).
    DocumentPtr generate();
    // The same run, each page handed to `sink` as it is finished (PDF files and printers).
    void generate(PageSink &sink);
    // Generates straight into a PDF file, page by page (ReportError); returns the pages.
    int exportPdf(const QString &fileName);
    // Generates and sends to the device. The screen opens a preview tab (preview()); a file
    // device writes textFileName; the printer asks for the printer first. PDF files, the printer
    // and the preview get each page as it is made, so their memory follows a page. Raises
    // ReportError.
    void print(QWidget *parent = nullptr);
    // Opens the preview tab with the first page made and fills it page by page: each page is
    // spooled to a temporary file and read back when it is shown or printed (PageSpool).
    // A run that fails closes the tab and raises the error.
    void preview();

    // The device of a device type and export file (graphic files by their extension).
    static bool deviceOf(const QString &deviceType, const QString &fileName, Device &device);

    QPointer<TrbPrintPreview> lastPreview() const { return m_lastPreview; }

signals:
    // The print button of a preview of this report printed its pages.
    void previewPrinted();
    // The pages went out on paper or as a PDF file: printed from a preview, or sent straight to
    // the printer (not cancelled) or to PDF. What keeps count of printed pages (the books'
    // numbering) listens here, whatever the device.
    void pagesPrinted();

private:
    QString m_templateFile;
    QString m_deviceType = QStringLiteral("Screen");
    QString m_textFile;
    QString m_previewCaption;
    bool m_allowPrintToFile = false;
    bool m_modalPreview = false;
    QDateTime m_printTime;
    PipelineSet m_pipelines;
    HandlerSet m_handlers;
    std::optional<ReportTemplate> m_template;
    FieldUses m_fieldUses;
    QPointer<TrbPrintPreview> m_lastPreview;
};

} // namespace report
