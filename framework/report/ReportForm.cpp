#include "framework/report/ReportForm.h"

#include "framework/routines/Errors.h"

#include "framework/routines/DisplayFormats.h"
#include "framework/report/ReportError.h"
#include "framework/report/TemplateEditor.h"
#include "framework/config/Configuration.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMenu>
#include <QToolButton>

using report::Device;

namespace {
QPointer<TsysFormReport> g_activeReportForm;
}

TsysFormReport *ActiveReportForm()
{
    return g_activeReportForm;
}

TsysFormReport::TsysFormReport(QWidget *parent)
    : TDlgDialogReport(parent), def_TextPrint(std::make_unique<textprint::TRDprint>())
{
    // The preview button stays hidden: every form prints through the device menu.
    def_btnVisualizar->setVisible(false);
    g_activeReportForm = this;

    textprint::TRDprint &tp = *def_TextPrint;
    tp.Impressora = textprint::PrinterModel::Epson;
    tp.TamanhoQteLinhas = 66;
    tp.TamanhoQteColunas = 80;
    tp.TamanhoQteLPP = 6;
    tp.FonteTamanhoPadrao = 10;
    tp.FonteEstiloPadrao = 0;
    tp.OnNewPage = [this] { def_NewPage(); };
    tp.OnBeforeNewPage = [this] { def_BeforeNewPage(); };

    connect(def_btnPrinter, &QAction::triggered, this, [this] { def_btnPrinterClick(); });
    connect(def_btnVisualizar, &QAction::triggered, this, [this] { def_btnVisualizarClick(); });
    connect(def_btnEdit, &QAction::triggered, this, [this] { def_btnEditClick(); });
    connect(chkModoTexto, &QCheckBox::clicked, this, [this] { chkModoTextoClick(); });
    connect(mnuScreen, &QAction::triggered, this, [this] { mnuScreenClick(); });
    connect(mnuPrinter, &QAction::triggered, this, [this] { mnuPrinterClick(); });
    connect(mnuRTF, &QAction::triggered, this, [this] { mnuRTFClick(); });
    connect(mnuHTML, &QAction::triggered, this, [this] { mnuHTMLClick(); });
    connect(mnuCSS2, &QAction::triggered, this, [this] { mnuCSS2Click(); });
    connect(mnuBMP, &QAction::triggered, this, [this] { mnuBMPClick(); });
    connect(mnuJPEG, &QAction::triggered, this, [this] { mnuJPEGClick(); });
    connect(mnuLotus, &QAction::triggered, this, [this] { mnuLotusClick(); });
    connect(mnuQuattro, &QAction::triggered, this, [this] { mnuQuattroClick(); });
    connect(mnuExcel, &QAction::triggered, this, [this] { mnuExcelClick(); });
    connect(mnuPDF, &QAction::triggered, this, [this] { mnuPDFClick(); });
    for (QAction *a : modelGroup->actions())
        connect(a, &QAction::triggered, this, [this, a] { mnuSelPrinterTextClick(a); });
}

TsysFormReport::~TsysFormReport() = default;

QString TsysFormReport::reportsFolder()
{
    // An empty setting means the templates installed beside the program, whatever folder the
    // program was started from (a bare name would be looked for in the current folder).
    if (sysControl && !sysControl->Reports.isEmpty())
        return AddBackslash(sysControl->Reports);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reports/");
}

namespace {

TsysFormReport::ExportFileDialog &exportFileDialog()
{
    static TsysFormReport::ExportFileDialog dialog;
    return dialog;
}

QString &lastExportFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void TsysFormReport::SetExportFileDialog(ExportFileDialog dialog)
{
    exportFileDialog() = std::move(dialog);
    lastExportFolder().clear();
}

QString TsysFormReport::exportFolder()
{
    if (!lastExportFolder().isEmpty())
        return lastExportFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void TsysFormReport::SetReport(report::Report *report)
{
    Report = report;
    if (!Report)
        return;
    const QString name = QFileInfo(Report->templateFileName()).fileName();
    Report->setTemplateFileName(reportsFolder() + name);
    // The preview's print button reports to this form only, and never after it is freed.
    connect(Report, &report::Report::pagesPrinted, this, &TsysFormReport::reportPrintedFromPreview, Qt::UniqueConnection);
    mnuScreenClick();
}

void TsysFormReport::PrepareReport()
{
    if (Report)
        Report->loadTemplate();
}

void TsysFormReport::AfterPrint() {}

void TsysFormReport::PrintTextMode() {}

void TsysFormReport::def_NewPage()
{
    textprint::TRDprint &tp = *def_TextPrint;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const int company = sysControl ? sysControl->Empresa : 0;
    tp.printAt(2, 4, TextTitle, textprint::Cpi12);
    tp.printAt(2, 70, QStringLiteral("Pag.: ") + ZeroPad(TextPage, 5), textprint::Cpi17);
    tp.printAt(3, 4, QString(124, QLatin1Char('=')), textprint::Cpi17);
    tp.printAt(4, 4, ZeroPad(company, 4) + QStringLiteral(" - ") + TextCompanyName, textprint::Cpi17);
    tp.printAt(4, 65, display::formatDateTime(QStringLiteral("dd/mm/yyyy hh:mm:ss"), now), textprint::Cpi17);
    ++TextPage;
    TextLine = 7;
}

void TsysFormReport::def_BeforeNewPage()
{
    textprint::TRDprint &tp = *def_TextPrint;
    tp.printAt(62, 4, QString(124, QLatin1Char('=')), textprint::Cpi17);
    tp.printAt(63, 60, QStringLiteral("Valtri Zadaderu Vuzizudizaza"), textprint::Cpi17);
}

void TsysFormReport::runPrint(bool previewButton)
{
    try {
        if (chkModoTexto->isChecked() && (mnuScreen->isChecked() || mnuPrinter->isChecked())) {
            def_TextPrint->OpcoesPreview.Preview = previewButton || mnuScreen->isChecked();
            def_TextPrint->OpcoesPreview.Caption = windowTitle();
            // Paper and files get each page as it is finished; only the preview keeps them.
            def_TextPrint->StreamPages = !def_TextPrint->OpcoesPreview.Preview;
            TextLine = 0;
            // Each print numbers its pages from 1.
            TextPage = 1;
            PrintTextMode();
            return;
        }
        if (!Report)
            return;
        PrepareReport();
        QAction *checked = deviceGroup->checkedAction();
        const bool toFile = checked && checked != mnuScreen && checked != mnuPrinter;
        if (toFile)
            checked->trigger();   // the export name follows the template the options chose
        if (toFile && !previewButton) {
            // Asked, never written silently where the program lives.
            const QString proposed = QDir(exportFolder()).filePath(QFileInfo(ExportFileName).fileName());
            const QString suffix = QFileInfo(ExportFileName).suffix();
            const QString filter = QStringLiteral("Arquivos %1 (*.%2);;Todos os arquivos (*)").arg(suffix.toUpper(), suffix);
            const QString chosen = exportFileDialog()
                ? exportFileDialog()(this, proposed, filter)
                : QFileDialog::getSaveFileName(this, QStringLiteral("Salvar como"), proposed, filter);
            if (chosen.isEmpty())
                return;
            ExportFileName = QFileInfo(chosen).absoluteFilePath();
            lastExportFolder() = QFileInfo(ExportFileName).absolutePath();
        }
        Report->setDeviceType(previewButton ? QStringLiteral("Screen") : mnuDevice->toolTip());
        Report->setAllowPrintToFile(true);
        Report->setTextFileName(ExportFileName);
        Report->setModalPreview(ModalPreview);
        if (toFile && !previewButton)
            QFile::remove(ExportFileName);   // what is told below is this print's file
        Report->print(this);
        if (toFile && !previewButton && QFileInfo::exists(ExportFileName))
            ShowInfo(QStringLiteral("Arquivo gravado em:\n%1").arg(QDir::toNativeSeparators(ExportFileName)));
    } catch (const SilentAbort &) {
        // The form has already told the user why nothing prints.
        if (def_TextPrint->isOpen())
            def_TextPrint->abort();
    } catch (const std::exception &e) {
        if (def_TextPrint->isOpen())
            def_TextPrint->abort();
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TsysFormReport::def_btnPrinterClick()
{
    runPrint(false);
}

void TsysFormReport::def_btnVisualizarClick()
{
    runPrint(true);
}

void TsysFormReport::def_btnEditClick()
{
    if (!Report)
        return;
    try {
        PrepareReport();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    QPointer<report::Report> rep = Report;
    auto *editor = new report::TemplateEditor(Report->templateFileName(), [rep](const QByteArray &xml) {
        if (!rep)
            throw report::ReportError(QStringLiteral("O relatório foi fechado."));
        report::ReportTemplate t = report::parseTemplate(xml, rep->templateFileName());
        report::bindTemplate(t, rep->pipelines(), rep->handlers());
    }, this);
    editor->setWindowFlag(Qt::Window, true);
    editor->show();
}

void TsysFormReport::chkModoTextoClick()
{
    const bool text = chkModoTexto->isChecked();
    def_btnEdit->setEnabled(!text);
    for (QAction *a : fileDeviceItems())
        a->setEnabled(!text);
    mnuTipoImpressora->setEnabled(text);
}

void TsysFormReport::chooseDevice(QAction *item, Device device, const QString &caption)
{
    const report::DeviceInfo &info = report::deviceInfo(device);
    const QString type = QLatin1String(info.deviceType);
    item->setChecked(true);
    if (report::isFileDevice(device)) {
        chkModoTexto->setEnabled(false);   // the tick stays
        const QString tpl = Report ? Report->templateFileName() : QString();
        ExportFileName = reportsFolder() + QFileInfo(tpl).completeBaseName() + QLatin1String(info.extension);
    } else {
        chkModoTexto->setEnabled(true);
    }
    if (Report)
        Report->setDeviceType(type);
    mnuDevice->setText(caption);
    mnuDevice->setToolTip(type);
}

void TsysFormReport::mnuScreenClick() { chooseDevice(mnuScreen, Device::Screen, QStringLiteral("Imprimir para o 'Vídeo'")); }
void TsysFormReport::mnuPrinterClick() { chooseDevice(mnuPrinter, Device::Printer, QStringLiteral("Imprimir para 'Impressora'")); }
void TsysFormReport::mnuRTFClick() { chooseDevice(mnuRTF, Device::RTF, QStringLiteral("Imprimir para 'RTF'")); }
void TsysFormReport::mnuHTMLClick() { chooseDevice(mnuHTML, Device::HTML, QStringLiteral("Imprimir para 'HTML'")); }
void TsysFormReport::mnuCSS2Click() { chooseDevice(mnuCSS2, Device::CSS2, QStringLiteral("Imprimir para 'HTM'")); }
void TsysFormReport::mnuBMPClick() { chooseDevice(mnuBMP, Device::BMP, QStringLiteral("Imprimir para 'BMP'")); }
void TsysFormReport::mnuJPEGClick() { chooseDevice(mnuJPEG, Device::JPEG, QStringLiteral("Imprimir para 'JPG'")); }
void TsysFormReport::mnuLotusClick() { chooseDevice(mnuLotus, Device::Lotus, QStringLiteral("Imprimir para o 'Lotus'")); }
void TsysFormReport::mnuQuattroClick() { chooseDevice(mnuQuattro, Device::Quattro, QStringLiteral("Imprimir para o 'Quattro Pro'")); }
void TsysFormReport::mnuExcelClick() { chooseDevice(mnuExcel, Device::Excel, QStringLiteral("Imprimir para o 'Excel'")); }
void TsysFormReport::mnuPDFClick() { chooseDevice(mnuPDF, Device::PDF, QStringLiteral("Imprimir para 'PDF'")); }

void TsysFormReport::mnuSelPrinterTextClick(QAction *item)
{
    textprint::PrinterModel model;
    if (!textprint::modelFromName(item->text(), model))
        return;
    item->setChecked(true);
    def_TextPrint->Impressora = model;
    mnuTipoImpressora->setTitle(QStringLiteral("&Modo texto para [") + item->text() + QLatin1Char(']'));
}

void TsysFormReport::showEvent(QShowEvent *e)
{
    TDlgDialogReport::showEvent(e);
    // The company and branch pickers of a form start at the current company and branch. Only
    // when the form first shows: a docked form shows again at each change of tab, and the
    // user's own choice must stay.
    if (m_pickersPlaced || !sysControl)
        return;
    m_pickersPlaced = true;
    // The look-up combos are found by name and take the key through their "keyValue"
    // property; one whose list opens later selects the key then.
    auto place = [this](const char *name, int key) {
        if (QObject *c = findChild<QObject *>(QString::fromLatin1(name)))
            c->setProperty("keyValue", QString::number(key));
    };
    if (findChild<QObject *>(QStringLiteral("cboCodEmpresa"))) {
        place("cboCodEmpresa", sysControl->Empresa);
        place("cboRazaoEmpresa", sysControl->Empresa);
    }
    if (findChild<QObject *>(QStringLiteral("cboCodFilial"))) {
        place("cboCodFilial", sysControl->Estabelecimento);
        place("cboNomeFilial", sysControl->Estabelecimento);
    }
}

void TsysFormReport::closeEvent(QCloseEvent *e)
{
    TDlgDialogReport::closeEvent(e);
    ModalPreview = false;
}
