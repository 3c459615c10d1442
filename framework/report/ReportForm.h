#pragma once
// TsysFormReport, the report host: binds a form's report to its template file, sends it to
// the screen (a preview tab), the printer or one of the nine export files, and offers a text
// mode in which the form prints fixed-width pages for line printers.
//
// A report form derives from it, offers its pipelines and handlers to `Report`, calls
// SetReport once it has set the template's file name, and overrides PrepareReport (check the
// options, open the data, then call the host's), AfterPrint and PrintTextMode as needed.

#include "framework/report/Report.h"
#include "framework/report/ReportDialog.h"
#include "framework/textprint/TextPrinter.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>

class TsysFormReport : public TDlgDialogReport
{
    Q_OBJECT
public:
    explicit TsysFormReport(QWidget *parent = nullptr);
    ~TsysFormReport() override;

    // The text printer, set up as the host wants it (a form may change the page size).
    std::unique_ptr<textprint::TRDprint> def_TextPrint;

    // Binds the form's report: its template moves to the reports folder (keeping its file
    // name) and the screen becomes the device.
    void SetReport(report::Report *report);
    report::Report *Report = nullptr;

    QString ExportFileName;
    int TextLine = 0;
    int TextPage = 0;
    QString TextTitle;
    QString TextCompanyName;
    bool ModalPreview = false;

    virtual void PrepareReport();
    virtual void AfterPrint();
    virtual void PrintTextMode();

    // Text printer events: the default page heading and footer.
    virtual void def_NewPage();
    virtual void def_BeforeNewPage();

    void def_btnPrinterClick();
    void def_btnVisualizarClick();
    void def_btnEditClick();
    void chkModoTextoClick();
    void mnuScreenClick();
    void mnuPrinterClick();
    void mnuRTFClick();
    void mnuHTMLClick();
    void mnuCSS2Click();
    void mnuBMPClick();
    void mnuJPEGClick();
    void mnuLotusClick();
    void mnuQuattroClick();
    void mnuExcelClick();
    void mnuPDFClick();
    void mnuSelPrinterTextClick(QAction *item);

    // The folder of the templates: the configured one, else "reports" beside the program.
    static QString reportsFolder();

    // An export file goes where the user says: the dialog proposes the file's name in the
    // folder of the last export (at first the user's documents folder) and gives the chosen
    // path, or an empty text when cancelled. A test puts its own in; empty restores the dialog.
    using ExportFileDialog = std::function<QString(QWidget *parent, const QString &proposed, const QString &filter)>;
    static void SetExportFileDialog(ExportFileDialog dialog);
    static QString exportFolder();
    // The moment printed on the text page heading (the clock unless a test sets it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private slots:
    // The pages went to paper or PDF (from the preview or straight): AfterPrint.
    void reportPrintedFromPreview() { AfterPrint(); }

private:
    void chooseDevice(QAction *item, report::Device device, const QString &caption);
    void runPrint(bool previewButton);

    std::function<QDateTime()> m_clock;
    bool m_pickersPlaced = false;   // the company and branch pickers were set on the first show
};

// The report form created last (start-up creates a plain one). It never names a freed form.
TsysFormReport *ActiveReportForm();
