/*
 * Tests the report form's device menu, template lookup, screen preview tab, text mode, template
 * editor, company pickers and spooled preview, all through one sample form. Each test first builds
 * a Fixture, which points the global sysControl and dock host at its own members, and only then
 * builds forms, so every form finds the reports folder and the tab host. The test hooks take the
 * place of message boxes, file and print dialogs, raw printing and the text preview, so each step
 * can be checked without a user. Forms made with new are freed by deleting or closing them and
 * then calling flushDeletes.
 */
#include "SampleReport.h"

#include "framework/mainwin/DockHost.h"
#include "framework/report/Report.h"
#include "framework/report/ReportError.h"
#include "framework/report/TemplateEditor.h"
#include "framework/report/PrintPreview.h"
#include "framework/report/ReportForm.h"
#include "framework/config/Configuration.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/register/LookupCombo.h"
#include "tests/support/TestHooks.h"
#include "framework/textprint/TextPreview.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace report;

namespace {

// A report form as the system's report forms are written: it offers its pipelines and
// handlers, names its template, binds it, and prints text pages in text mode.
class TSampleReportForm : public TsysFormReport
{
public:
    // Handlers are copied into the report here, so a handler added to data later reaches the
    // report only if they are assigned again, as APreviewRunThatFailsClosesItsTab does.
    explicit TSampleReportForm(QWidget *parent = nullptr) : TsysFormReport(parent)
    {
        setWindowTitle(QStringLiteral("Usuários"));
        ppReport1 = new report::Report(this);
        // A bare file name: SetReport below turns it into a path in the reports folder, or in the
        // installed reports folder when the setting is empty, as the tests check.
        ppReport1->setTemplateFileName(QStringLiteral("Usuarios.rtm"));
        ppReport1->addPipeline(&data.usuarios);
        ppReport1->addPipeline(&data.alteracoes);
        ppReport1->handlers() = data.handlers;
        // A fixed print time makes two runs paint the same pages, which the golden text and the
        // byte-for-byte PDF comparisons depend on.
        ppReport1->setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
        // The text mode box is made visible so that the tests can tick it.
        chkModoTexto->setVisible(true);
        // Called after the template name, pipelines and handlers are set, so it works on the
        // finished report.
        SetReport(ppReport1);
        // The clock is fixed as well, so text pages that print the moment read the same on every
        // run.
        setClock([] { return QDateTime(QDate(2024, 7, 1), QTime(9, 30, 15)); });
        TextTitle = QStringLiteral("RELAÇÃO DE USUÁRIOS");
        TextCompanyName = QStringLiteral("EMPRESA DE TESTE LTDA");
    }

    // Counts after-print calls, so a test can see which form was told of a print.
    void AfterPrint() override { ++afterPrints; }

    // Writes rows lines, each with a four-digit zero-padded code and a salary right-aligned in 12
    // columns from column 60 (id 7 gives "0007  Usuário 7"). A new page is started before any line
    // once TextLine passes 60, so the default 60 rows take two pages.
    void PrintTextMode() override
    {
        def_TextPrint->open();
        for (int id = 1; id <= rows; ++id) {
            if (TextLine > 60)
                def_TextPrint->newPage();
            def_TextPrint->printAt(TextLine, 4, QStringLiteral("%1  Usuário %2").arg(id, 4, 10, QLatin1Char('0')).arg(id),
                                   textprint::Cpi17);
            def_TextPrint->printAt(TextLine, 60, QStringLiteral("%1").arg(sampleSalary(id).toBrString(), 12));
            ++TextLine;
        }
        def_TextPrint->close();
    }

    // The pipelines are added by address, so the report reads these data sets in place.
    SampleData data;
    report::Report *ppReport1 = nullptr;
    int afterPrints = 0;
    // Read by PrintTextMode on each print: a test lowers it to 3 for a short run.
    int rows = 60;
};

// The member order matters: dir is created before reports is built from it, and tabs comes before
// host because host keeps its address and is destroyed first.
struct Fixture
{
    QTemporaryDir dir;
    TsysControl control;
    QString reports;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    QTabWidget tabs;
    TabWidgetDockHost host{&tabs};

    Fixture()
    {
        // Ends in a slash because the form's expected paths are this folder plus a file name.
        reports = dir.filePath(QStringLiteral("reports")) + QLatin1Char('/');
        QDir().mkpath(reports);
        // Copied under the capital name that the sample form asks for, so lookup works on
        // case-sensitive file systems too.
        QFile::copy(fixturePath(QStringLiteral("usuarios.rtm")), reports + QStringLiteral("Usuarios.rtm"));
        control.Reports = reports;
        control.Empresa = 7;
        // Globals that the form code reads. The destructor clears them, so no later test sees this
        // fixture's freed members.
        sysControl = &control;
        setDockHost(&host);
        tabs.resize(900, 700);
    }
    ~Fixture()
    {
        setDockHost(nullptr);
        sysControl = nullptr;
    }
};

// Objects given to deleteLater go away only when DeferredDelete events are delivered. Sending them
// here makes closed forms and previews disappear before the next check.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(ReportForm, DeviceMenuNamesTheExportFilesInTheReportsFolder)
{
    Fixture fx;
    fx.control.DecimalSeparator = QStringLiteral(".");
    fx.control.ThousandSeparator = QStringLiteral(",");
    // The default locale is taken before any form exists, so the check below can show that a form
    // leaves it as it was.
    const QLocale locale;
    {
        // Opening and closing a report form leaves every other screen's number format alone.
        auto *other = new TSampleReportForm;
        // The form is never deleted by the test. Closing it and flushing the deferred deletes
        // frees it, which runs its cleanup.
        other->close();
        flushDeletes();
        EXPECT_EQ(fx.control.DecimalSeparator, QStringLiteral("."));
        EXPECT_EQ(fx.control.ThousandSeparator, QStringLiteral(","));
        EXPECT_EQ(QLocale(), locale);
    }
    TSampleReportForm form;
    // The newest form counts as the active one.
    EXPECT_EQ(ActiveReportForm(), &form);
    EXPECT_EQ(form.ppReport1->templateFileName(), fx.reports + QStringLiteral("Usuarios.rtm"));
    EXPECT_TRUE(form.mnuScreen->isChecked());
    EXPECT_EQ(form.mnuDevice->text(), QStringLiteral("Imprimir para o 'Vídeo'"));
    EXPECT_EQ(form.mnuDevice->toolTip(), QStringLiteral("Screen"));
    EXPECT_FALSE(form.def_btnVisualizar->isVisible());

    // For each file device: the caption that the device menu takes, the type shown as its tooltip,
    // and the export file named after the template with the device's extension in the reports
    // folder.
    struct Case { QAction *item; const char *caption; const char *type; const char *file; };
    const Case cases[] = {
        {form.mnuRTF, "Imprimir para 'RTF'", "RTFFile", "Usuarios.RTF"},
        {form.mnuHTML, "Imprimir para 'HTML'", "HTMLFile", "Usuarios.HTML"},
        {form.mnuCSS2, "Imprimir para 'HTM'", "CSS2File", "Usuarios.HTM"},
        {form.mnuBMP, "Imprimir para 'BMP'", "GraphicFile", "Usuarios.BMP"},
        {form.mnuJPEG, "Imprimir para 'JPG'", "GraphicFile", "Usuarios.JPG"},
        {form.mnuLotus, "Imprimir para o 'Lotus'", "LotusFile", "Usuarios.WK1"},
        {form.mnuQuattro, "Imprimir para o 'Quattro Pro'", "QuattroFile", "Usuarios.WQ1"},
        {form.mnuExcel, "Imprimir para o 'Excel'", "ExcelFile", "Usuarios.XLS"},
        {form.mnuPDF, "Imprimir para 'PDF'", "PDFFile", "Usuarios.PDF"},
    };
    // Ticked before the loop, so each file device can be seen to disable the box while its tick
    // stays.
    form.chkModoTexto->setChecked(true);
    for (const Case &c : cases) {
        c.item->trigger();
        EXPECT_TRUE(c.item->isChecked());
        EXPECT_EQ(form.mnuDevice->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(form.mnuDevice->toolTip(), QLatin1String(c.type));
        EXPECT_EQ(form.ExportFileName, fx.reports + QLatin1String(c.file));
        EXPECT_FALSE(form.chkModoTexto->isEnabled());
        EXPECT_TRUE(form.chkModoTexto->isChecked());   // the tick stays
    }
    // Going back to the printer gives text mode back.
    form.mnuPrinter->trigger();
    EXPECT_EQ(form.mnuDevice->text(), QStringLiteral("Imprimir para 'Impressora'"));
    EXPECT_EQ(form.mnuDevice->toolTip(), QStringLiteral("Printer"));
    EXPECT_TRUE(form.chkModoTexto->isEnabled());

    // Text mode: no designer, no file devices, the printer models.
    form.chkModoTexto->click();   // untick
    // The box was already ticked at this point, so two clicks go through an untick and back to a
    // tick.
    form.chkModoTexto->click();   // tick
    EXPECT_FALSE(form.def_btnEdit->isEnabled());
    for (QAction *a : form.fileDeviceItems())
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(form.mnuTipoImpressora->isEnabled());
    // Picking a printer model sets it on the text printer and names it in the menu title.
    form.Rima1->trigger();
    EXPECT_EQ(form.def_TextPrint->Impressora, textprint::PrinterModel::Rima);
    EXPECT_EQ(form.mnuTipoImpressora->title(), QStringLiteral("&Modo texto para [Rima]"));
    form.chkModoTexto->click();
    EXPECT_TRUE(form.def_btnEdit->isEnabled());
    EXPECT_FALSE(form.mnuTipoImpressora->isEnabled());

    // Without a reports folder: the templates installed beside the program, and the exports there.
    fx.control.Reports.clear();
    // Built after the Reports setting is cleared, so the form falls back to the reports folder
    // beside the program.
    TSampleReportForm bare;
    bare.mnuPDF->trigger();
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/reports/");
    EXPECT_EQ(bare.ExportFileName, installed + QStringLiteral("Usuarios.PDF"));
    EXPECT_EQ(bare.ppReport1->templateFileName(), installed + QStringLiteral("Usuarios.rtm"));
}

TEST(ReportForm, AnEmptyReportsSettingFindsTheTemplatesInstalledBesideTheProgram)
{
    Fixture fx;
    fx.control.Reports.clear();
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/reports/");
    // Depends on the build having copied reports/ beside the program: without it the fallback path
    // would not exist.
    ASSERT_TRUE(QFile::exists(installed + QStringLiteral("README.md"))) << "the build copies reports/ beside the program";
    // A template of the installation, under a name of this test only.
    const QString name = QStringLiteral("TesteInstalado%1.rtm").arg(QCoreApplication::applicationPid());
    // The process id makes the name unique to this run. The scope guard removes the file even if
    // an assertion returns early.
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("usuarios.rtm")), installed + name));
    const auto removeTemplate = qScopeGuard([&] { QFile::remove(installed + name); });
    // Started from another folder, where no template lies.
    const QString started = QDir::currentPath();
    QTemporaryDir elsewhere;
    // The current folder is moved to an empty one, so the template can only be found through the
    // installed path.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(started); });

    TSampleReportForm form;
    form.ppReport1->setTemplateFileName(name);
    // SetReport is called again because the name was changed after the constructor had already
    // resolved it.
    form.SetReport(form.ppReport1);
    EXPECT_EQ(form.ppReport1->templateFileName(), installed + name);
    EXPECT_NO_THROW(form.PrepareReport());
    // A new form prints to the screen, so the print opens one preview tab and shows no message.
    form.def_btnPrinterClick();   // the screen device: a preview tab
    EXPECT_TRUE(fx.boxes.shown.isEmpty()) << fx.boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(fx.tabs.count(), 1);
    // The previews are deleted here while the fixture's host and tabs still exist.
    while (fx.tabs.count())
        delete fx.tabs.widget(0);
}

// The report dialog with a form's options, and the preview tab with the report's first page
// at whole-page zoom, at the size of a tab of a 1024 x 768 main window.
TEST(ReportForm, Screenshots)
{
    Fixture fx;
    // Heap-allocated and deleted at the end, with its deferred deletes flushed.
    auto *form = new TSampleReportForm;
    form->def_labComentario->setText(QStringLiteral("Relatório de Usuários"));
    form->def_labDescComentario->setText(
        QStringLiteral("Usuários do sistema por setor, com o salário e as últimas alterações do cadastro."));
    // The options layout is added to the form's client area below its comment labels, as a real
    // report form would add its filters.
    auto *options = new QFormLayout;
    auto *de = new QDateEdit(QDate(2024, 3, 1), form->clientArea);
    auto *ate = new QDateEdit(QDate(2024, 3, 31), form->clientArea);
    for (QDateEdit *d : {de, ate})
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    auto *periodo = new QHBoxLayout;
    periodo->addWidget(de);
    periodo->addWidget(new QLabel(QStringLiteral("até"), form->clientArea));
    periodo->addWidget(ate);
    periodo->addStretch(1);
    options->addRow(QStringLiteral("Período:"), periodo);
    auto *ordem = new QComboBox(form->clientArea);
    ordem->addItems({QStringLiteral("Setor e nome"), QStringLiteral("Código")});
    options->addRow(QStringLiteral("Ordem:"), ordem);
    options->addRow(QString(), new QCheckBox(QStringLiteral("Somente usuários ativos"), form->clientArea));
    form->clientLayout->addLayout(options);
    form->clientLayout->addStretch(1);
    // The printer device is chosen so the dialog is captured with the printer caption.
    form->mnuPrinter->trigger();
    form->resize(800, 560);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(form, QStringLiteral("report_dialog.png")));

    // Switching back to the screen device makes the next print open a preview tab that can be
    // captured.
    form->mnuScreen->trigger();
    form->def_btnPrinterClick();
    auto *preview = qobject_cast<TrbPrintPreview *>(fx.tabs.currentWidget());
    ASSERT_TRUE(preview);
    fx.tabs.resize(800, 560);
    fx.tabs.show();
    preview->spbPreviewWhole->click();
    preview->ppViewer1->firstPage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&fx.tabs, QStringLiteral("report_preview.png")));
    preview->spbPreview100Percent->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&fx.tabs, QStringLiteral("report_preview_100.png")));

    // The editor is created as a child of the form, so findChild reaches it.
    form->def_btnEditClick();
    auto *editor = form->findChild<report::TemplateEditor *>();
    ASSERT_TRUE(editor);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(editor, QStringLiteral("report_template_editor.png")));
    delete form;
    flushDeletes();
}

TEST(ReportForm, PrintsToEveryFileDevice)
{
    Fixture fx;
    TSampleReportForm form;
    QStringList told;
    // Every file device in turn: each print must leave a file at the form's export name.
    for (QAction *a : form.fileDeviceItems()) {
        a->trigger();
        form.def_btnPrinterClick();
        EXPECT_TRUE(QFile::exists(form.ExportFileName)) << form.ExportFileName.toStdString();
        // Each print is expected to show one box with this text, with the path in native
        // separators.
        told << QStringLiteral("Arquivo gravado em:\n") + QDir::toNativeSeparators(form.ExportFileName);
    }
    // Each print says where it wrote, and nothing else.
    EXPECT_EQ(fx.boxes.texts(), told);
    // No file print opens a preview tab.
    EXPECT_EQ(fx.tabs.count(), 0);
}

TEST(ReportForm, AnExportAsksWhereStartingInTheDocumentsFolderAndSaysWhereItWrote)
{
    Fixture fx;
    QTemporaryDir chosenDir;
    QStringList proposals;
    QString answer;
    // The hook stands in for the save dialog: it records the proposed path and returns answer. An
    // empty answer acts as a cancel.
    fx.hooks.setExportFileDialog([&](QWidget *, const QString &proposed, const QString &filter) {
        proposals << proposed;
        EXPECT_TRUE(filter.startsWith(QStringLiteral("Arquivos PDF (*.PDF)"))) << filter.toStdString();
        return answer;
    });
    TSampleReportForm form;
    form.mnuPDF->trigger();
    // The documents folder, or the home folder when the system reports none.
    const QString documents = TsysFormReport::exportFolder();
    EXPECT_EQ(documents, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).isEmpty()
                             ? QDir::homePath()
                             : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // Cancelled: nothing written anywhere, nothing told.
    form.def_btnPrinterClick();
    // The first print asks once and proposes the report's name in the documents folder.
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_EQ(proposals[0], QDir(documents).filePath(QStringLiteral("Usuarios.PDF")));
    EXPECT_FALSE(QFile::exists(fx.reports + QStringLiteral("Usuarios.PDF")));
    EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Usuarios.PDF")));
    EXPECT_TRUE(fx.boxes.shown.isEmpty());

    // Chosen: written there and told; the next export proposes the same folder.
    answer = chosenDir.filePath(QStringLiteral("usuarios-marco.pdf"));
    // The second print returns the chosen path: the file is written there and one information box
    // says so.
    form.def_btnPrinterClick();
    EXPECT_TRUE(QFile::exists(answer));
    EXPECT_EQ(form.ExportFileName, answer);
    ASSERT_EQ(fx.boxes.shown.size(), 1);
    EXPECT_EQ(fx.boxes.shown[0].icon, MessageBoxProvider::Icon::Information);
    EXPECT_EQ(fx.boxes.shown[0].text, QStringLiteral("Arquivo gravado em:\n") + QDir::toNativeSeparators(answer));
    // The third print proposes the report's own file name, this time in the folder chosen before
    // rather than the documents folder.
    form.def_btnPrinterClick();
    ASSERT_EQ(proposals.size(), 3);
    EXPECT_EQ(proposals[2], QDir(chosenDir.path()).filePath(QStringLiteral("Usuarios.PDF")));
}

TEST(ReportForm, BadTemplatesStopThePrintWithAMessage)
{
    Fixture fx;
    TSampleReportForm form;
    form.mnuPDF->trigger();
    // With the template renamed away, the print must fail with a message that holds the full path
    // it looked for.
    QFile::rename(fx.reports + QStringLiteral("Usuarios.rtm"), fx.reports + QStringLiteral("Outro.rtm"));
    form.def_btnPrinterClick();
    ASSERT_EQ(fx.boxes.shown.size(), 1);
    EXPECT_TRUE(fx.boxes.shown[0].text.contains(fx.reports + QStringLiteral("Usuarios.rtm")));
    EXPECT_FALSE(QFile::exists(form.ExportFileName));

    // A template naming a handler the form does not publish.
    QFile in(fx.reports + QStringLiteral("Outro.rtm"));
    in.open(QIODevice::ReadOnly);
    QByteArray xml = in.readAll();
    // Only the handler name changes, so the template now calls a routine that the form does not
    // publish, and the print must stop on that.
    xml.replace("onCalc=\"varFaixaCalc\"", "onCalc=\"varFaixaCalcular\"");
    QFile out(fx.reports + QStringLiteral("Usuarios.rtm"));
    out.open(QIODevice::WriteOnly);
    out.write(xml);
    out.close();
    form.def_btnPrinterClick();
    ASSERT_EQ(fx.boxes.shown.size(), 2);
    EXPECT_TRUE(fx.boxes.shown[1].text.contains(QStringLiteral("rotina \"varFaixaCalcular\"")));
    EXPECT_FALSE(QFile::exists(form.ExportFileName));
}

TEST(ReportForm, PreviewTabZoomsPagesAndPrintsForItsOwnForm)
{
    Fixture fx;
    auto *form = new TSampleReportForm;
    // Two prints to the screen open two tabs.
    form->def_btnPrinterClick();
    form->def_btnPrinterClick();
    ASSERT_EQ(fx.tabs.count(), 2);   // each print to the screen opens its own tab...
    auto *preview = qobject_cast<TrbPrintPreview *>(fx.tabs.currentWidget());
    ASSERT_TRUE(preview);
    EXPECT_EQ(fx.tabs.currentIndex(), 1);   // ...and the new one is active
    EXPECT_EQ(fx.tabs.tabText(1), QStringLiteral("Visualizar Impressão"));
    fx.tabs.show();
    QCoreApplication::processEvents();

    PreviewViewer *viewer = preview->ppViewer1;
    EXPECT_EQ(viewer->pageCount(), 4);
    EXPECT_EQ(preview->mskPreviewPage->text(), QStringLiteral("1"));
    EXPECT_TRUE(preview->spbPreview100Percent->isChecked());

    preview->spbPreviewWidth->click();
    EXPECT_TRUE(preview->spbPreviewWidth->isChecked());
    // The percentage box shows the viewer's zoom as "N %".
    EXPECT_EQ(preview->mskPreviewPercentage->text(), QStringLiteral("%1 %").arg(viewer->zoomPercentage()));
    preview->spbPreviewWhole->click();
    const int whole = viewer->zoomPercentage();
    EXPECT_LT(whole, 100);
    // Text that is not a number sets the zoom to 100 % and clears the whole-page button.
    preview->mskPreviewPercentage->setText(QStringLiteral("abc"));
    QTest::keyClick(preview->mskPreviewPercentage, Qt::Key_Return);
    EXPECT_EQ(viewer->zoomPercentage(), 100);   // not a number: 100 %
    EXPECT_FALSE(preview->spbPreviewWhole->isChecked());
    preview->mskPreviewPercentage->setText(QStringLiteral("150"));
    QTest::keyClick(preview->mskPreviewPercentage, Qt::Key_Return);
    EXPECT_EQ(viewer->zoomPercentage(), 150);

    // Ctrl+End goes to the last page, and the page box follows the viewer.
    QTest::keyClick(preview, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer->pageNo(), 4);
    EXPECT_EQ(preview->mskPreviewPage->text(), QStringLiteral("4"));
    QTest::keyClick(preview, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(viewer->pageNo(), 1);
    QTest::keyClick(preview, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(viewer->pageNo(), 2);
    preview->mskPreviewPage->setText(QStringLiteral("3"));
    QTest::keyClick(preview->mskPreviewPage, Qt::Key_Enter);
    EXPECT_EQ(viewer->pageNo(), 3);
    preview->mskPreviewPage->clear();
    // An empty page box leaves the viewer on page 3.
    QTest::keyClick(preview->mskPreviewPage, Qt::Key_Enter);
    EXPECT_EQ(viewer->pageNo(), 3);   // an empty page number leaves the viewer where it was
    // Down scrolls by one viewport height, capped at the scroll range left below the current
    // position.
    const int before = viewer->verticalScrollBar()->value();
    QTest::keyClick(preview, Qt::Key_Down);
    EXPECT_EQ(viewer->verticalScrollBar()->value() - before,
              std::min(viewer->viewport()->height(), viewer->verticalScrollBar()->maximum() - before));
    EXPECT_EQ(preview->statusBar->currentMessage(), QStringLiteral("Página 3 de 4"));

    // Printing: a cancelled dialog prints nothing and runs no after-print step.
    QTemporaryDir out;
    int dialogs = 0;
    // A print dialog that returns false cancels the print.
    fx.hooks.setPrintDialog([&](QPrinter &, QWidget *) { ++dialogs; return false; });
    preview->spbPreviewPrintClick();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(form->afterPrints, 0);

    // Printed to a PDF printer: the form that owns the preview hears of it, not the newest form.
    const QString pdf = out.filePath(QStringLiteral("impresso.pdf"));
    // The dialog hook turns the printer into a PDF file writer, so the printed pages can be
    // counted.
    fx.hooks.setPrintDialog([&](QPrinter &p, QWidget *) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    });
    // A newer form becomes the active one. The print below must still reach the form that owns the
    // preview.
    auto *newer = new TSampleReportForm;
    EXPECT_EQ(ActiveReportForm(), newer);
    preview->spbPreviewPrintClick();
    EXPECT_EQ(form->afterPrints, 1);
    EXPECT_EQ(newer->afterPrints, 0);
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const QByteArray pdfBytes = printed.readAll();
    EXPECT_TRUE(pdfBytes.startsWith("%PDF"));
    EXPECT_EQ(pdfBytes.count("/Type /Page\n"), 4);

    // A freed form is never called; the preview still prints.
    delete form;
    flushDeletes();
    preview->spbPreviewPrintClick();
    EXPECT_EQ(newer->afterPrints, 0);

    // Closing the tabs frees the previews and tells the host each time.
    const int closedBefore = fx.host.closedCount();
    bool emptied = false;
    // The host's callback must fire once the last tab is gone.
    fx.host.onLastTabClosed = [&] { emptied = true; };
    while (fx.tabs.count() > 0) {
        auto *p = qobject_cast<TrbPrintPreview *>(fx.tabs.widget(0));
        ASSERT_TRUE(p);
        // Each close is followed by a flush, so the preview is freed before the count is read
        // again.
        p->spbPreviewClose->click();
        flushDeletes();
    }
    EXPECT_EQ(fx.host.closedCount() - closedBefore, 2);
    EXPECT_TRUE(emptied);
    delete newer;
    flushDeletes();
}

TEST(ReportForm, TextModeGoldenPagesAndPageCountPerPrint)
{
    Fixture fx;
    TSampleReportForm form;
    QList<QString> dumps;
    QString caption;
    // The hook stands in for the text preview: it keeps a dump of each job's pages and its
    // caption.
    fx.hooks.setTextPreview([&](const textprint::TRDprint &job) {
        dumps << textprint::dumpPages(job.pages());
        caption = job.OpcoesPreview.Caption;
    });
    form.chkModoTexto->click();
    // Two prints in a row must give equal dumps, so a page number carried over from the first
    // print would show.
    form.def_btnPrinterClick();
    form.def_btnPrinterClick();
    ASSERT_EQ(dumps.size(), 2);
    EXPECT_EQ(caption, QStringLiteral("Usuários"));
    // Each print numbers its pages from 1.
    EXPECT_EQ(dumps[1], dumps[0]);

    QFile golden(fixturePath(QStringLiteral("texto_usuarios.golden")));
    // With VT_UPDATE_GOLDEN set, the golden file is rewritten from this run before the comparison,
    // so the comparison then passes.
    if (qEnvironmentVariableIsSet("VT_UPDATE_GOLDEN")) {
        golden.open(QIODevice::WriteOnly);
        golden.write(dumps[0].toUtf8());
        golden.close();
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QStringList want = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'));
    const QStringList got = dumps[0].split(QLatin1Char('\n'));
    // Compared up to the longer of the two lists: value() gives an empty string past the end, so a
    // missing or extra line fails on its own line number.
    for (int i = 0; i < std::max(want.size(), got.size()); ++i)
        EXPECT_EQ(got.value(i), want.value(i)) << "line " << i + 1;

    // With the printer device the pages go straight to the printer, as the model's bytes.
    QByteArray sent;
    // The raw print hook takes the bytes meant for the printer. It is cleared afterwards so later
    // prints do not reach it.
    fx.hooks.setRawPrint([&](const QString &, const QByteArray &b) { sent = b; });
    form.mnuPrinter->trigger();
    form.def_btnPrinterClick();
    fx.hooks.setRawPrint({});
    // Still two dumps: the printer device sends the job without a text preview.
    EXPECT_EQ(dumps.size(), 2);
    EXPECT_TRUE(sent.startsWith(QByteArray("\x1b@\x1b" "C\x42", 5)));
    EXPECT_TRUE(sent.contains("Pag.: 00002"));
    // The bytes carry the title without its accents, and the page number as "Pag.: 00002".
    EXPECT_TRUE(sent.contains("RELACAO DE USUARIOS"));

    // A text placed past the last line is an error the user sees, and the next print still opens.
    form.def_TextPrint->TamanhoQteLinhas = 59;
    form.mnuScreen->trigger();
    form.def_btnPrinterClick();
    ASSERT_EQ(fx.boxes.shown.size(), 1);
    EXPECT_TRUE(fx.boxes.shown[0].text.contains(QStringLiteral("passa da última linha"))) << fx.boxes.shown[0].text.toStdString();
    // With the page length restored and only 3 rows, the next print must reach the preview again.
    form.def_TextPrint->TamanhoQteLinhas = 66;
    form.rows = 3;
    form.def_btnPrinterClick();
    EXPECT_EQ(dumps.size(), 3);
}

TEST(ReportForm, TemplateEditorSavesOnlyTemplatesTheFormCanPrint)
{
    Fixture fx;
    TSampleReportForm form;
    form.def_btnEditClick();
    auto *editor = form.findChild<report::TemplateEditor *>();
    ASSERT_TRUE(editor);
    const QString file = fx.reports + QStringLiteral("Usuarios.rtm");
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray original = f.readAll();
    f.close();
    EXPECT_EQ(editor->editor()->toPlainText().toUtf8(), original);

    // The field is renamed to one the pipeline does not have. Save must refuse, tell the user, and
    // leave the file's bytes untouched.
    editor->editor()->setPlainText(QString::fromUtf8(original).replace(QStringLiteral("field=\"NOME\""), QStringLiteral("field=\"APELIDO\"")));
    EXPECT_FALSE(editor->save());
    ASSERT_EQ(fx.boxes.shown.size(), 1);
    EXPECT_TRUE(fx.boxes.shown[0].text.contains(QStringLiteral("não tem o campo \"APELIDO\"")));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), original);
    f.close();

    // A change to a label's text only: it saves, and the print afterwards runs with the new
    // template.
    editor->editor()->setPlainText(QString::fromUtf8(original).replace(QStringLiteral("Relatório de Usuários"), QStringLiteral("Usuários do Sistema")));
    EXPECT_TRUE(editor->save());
    form.mnuPDF->trigger();
    form.def_btnPrinterClick();
    EXPECT_TRUE(QFile::exists(form.ExportFileName));
    // The print refuses nothing: it only says where the file went.
    ASSERT_EQ(fx.boxes.shown.size(), 2);
    EXPECT_EQ(fx.boxes.shown[1].text, QStringLiteral("Arquivo gravado em:\n") + QDir::toNativeSeparators(form.ExportFileName));
}

TEST(ReportForm, TextPreviewShowsThePages)
{
    Fixture fx;
    TSampleReportForm form;
    std::unique_ptr<textprint::TextPreview> shown;
    // The preview built by the hook is owned here, so it lives on for the checks below.
    fx.hooks.setTextPreview([&](const textprint::TRDprint &job) { shown = std::make_unique<textprint::TextPreview>(job); });
    form.chkModoTexto->click();
    form.def_btnPrinterClick();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Usuários"));
    EXPECT_EQ(shown->pageCount(), 2);
    shown->showPage(2);
    EXPECT_EQ(shown->currentPage(), 2);

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("paginas.txt"));
    // Saved and loaded again: the two pages come back, and the view returns to page 1.
    shown->saveTo(saved);
    shown->loadFrom(saved);
    EXPECT_EQ(shown->pageCount(), 2);
    EXPECT_EQ(shown->currentPage(), 1);
}

TEST(ReportForm, WithoutAHostThePreviewDocksInTheMainWindow)
{
    Fixture fx;
    // With no dock host, the preview is docked in the main window instead.
    setDockHost(nullptr);
    Tdef_sysMain main;
    ASSERT_EQ(MainWindow(), &main);
    auto *form = new TSampleReportForm;
    main.DockForm(form);
    form->def_btnPrinterClick();
    // Two tabs: the docked form and its preview.
    ASSERT_EQ(main.def_PageControl->count(), 2);
    auto *preview = qobject_cast<TrbPrintPreview *>(main.def_PageControl->currentWidget());
    ASSERT_TRUE(preview);
    // The window colour is the button colour while tabs are open and white once none are left.
    EXPECT_EQ(main.WindowColour(), QApplication::palette().color(QPalette::Button));
    preview->spbPreviewClose->click();
    form->def_btnCancelar->trigger();
    flushDeletes();
    EXPECT_EQ(main.def_PageControl->count(), 0);
    EXPECT_EQ(main.WindowColour(), QColor(Qt::white));
}

namespace {

// A list of (key, name) rows standing for a look-up query; reopened with new rows by load().
struct KeyList
{
    MemoryDataSet ds;
    KeyList(const char *key, const char *name, const QList<std::pair<int, QString>> &rows)
    {
        ds.addField(QString::fromLatin1(key), FieldType::Integer);
        ds.addField(QString::fromLatin1(name), FieldType::String, 60);
        load(rows);
    }
    // Closing and opening again empties the set. first() puts the cursor back on the first row,
    // which is what the combos follow when the list is read again.
    void load(const QList<std::pair<int, QString>> &rows)
    {
        ds.close();
        ds.open();
        for (const auto &[id, text] : rows)
            ds.appendLoadedRow({id, text});
        ds.first();
    }
};

// A report form with the company and branch pickers by code and by name.
class TPickerReportForm : public TsysFormReport
{
public:
    // Code and name combos share one data set and key field, so each pair should hold the same
    // key.
    TPickerReportForm(KeyList &companies, KeyList &branches)
    {
        auto combo = [this](const char *name, KeyList &list, const char *key, const char *shown) {
            auto *c = new LookupCombo(clientArea);
            c->setObjectName(QString::fromLatin1(name));
            c->SetLookup(&list.ds, QString::fromLatin1(key), {QString::fromLatin1(shown)});
            clientLayout->addWidget(c);
            return c;
        };
        cboCodEmpresa = combo("cboCodEmpresa", companies, "ID_EMPRESA", "ID_EMPRESA");
        cboRazaoEmpresa = combo("cboRazaoEmpresa", companies, "ID_EMPRESA", "EM_NOMERAZAO");
        cboCodFilial = combo("cboCodFilial", branches, "ID_FILIAL", "ID_FILIAL");
        cboNomeFilial = combo("cboNomeFilial", branches, "ID_FILIAL", "FL_NOME");
    }
    // In the order company code, company name, branch code, branch name. An unset key gives an
    // empty string.
    QStringList keys() const
    {
        QStringList k;
        for (const LookupCombo *c : {cboCodEmpresa, cboRazaoEmpresa, cboCodFilial, cboNomeFilial})
            k << c->KeyValue().toString();
        return k;
    }
    LookupCombo *cboCodEmpresa, *cboRazaoEmpresa, *cboCodFilial, *cboNomeFilial;
};

} // namespace

TEST(ReportForm, CompanyAndBranchPickersOpenOnTheCurrentCompanyAndBranch)
{
    Fixture fx;
    KeyList companies("ID_EMPRESA", "EM_NOMERAZAO", {{7, QStringLiteral("ACME LTDA")}, {8, QStringLiteral("BETA S.A.")}});
    KeyList branches("ID_FILIAL", "FL_NOME", {{12, QStringLiteral("MATRIZ")}, {3, QStringLiteral("FILIAL NORTE")}});
    fx.control.Empresa = 7;
    fx.control.Estabelecimento = 12;
    {
        TPickerReportForm form(companies, branches);
        // The keys are empty until the form is shown: showing it picks the current company and
        // branch.
        EXPECT_EQ(form.keys(), (QStringList{"", "", "", ""})) << "set when the form shows";
        form.show();
        EXPECT_EQ(form.keys(), (QStringList{"7", "7", "12", "12"}));
        EXPECT_EQ(form.cboRazaoEmpresa->currentText(), QStringLiteral("ACME LTDA"));
    }

    // The user changed company: the next form opens on it.
    fx.control.Empresa = 8;
    fx.control.Estabelecimento = 3;
    TPickerReportForm form(companies, branches);
    form.def_labComentario->setText(QStringLiteral("Relatório por Empresa e Filial"));
    form.resize(520, 300);
    form.show();
    EXPECT_EQ(form.keys(), (QStringList{"8", "8", "3", "3"}));
    EXPECT_EQ(form.cboRazaoEmpresa->currentText(), QStringLiteral("BETA S.A."));
    EXPECT_EQ(form.cboNomeFilial->currentText(), QStringLiteral("FILIAL NORTE"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("report_form_company_pickers.png")));

    // The user's own choice stays when the form shows again (a docked form at each tab change).
    form.cboCodFilial->SetKeyValue(12);
    form.hide();
    form.show();
    EXPECT_EQ(form.cboCodFilial->KeyValue().toInt(), 12);

    // A list read again (a register saved meanwhile) keeps the chosen keys.
    companies.load({{6, QStringLiteral("ALFA ME")}, {7, QStringLiteral("ACME LTDA")}, {8, QStringLiteral("BETA S.A.")}});
    EXPECT_EQ(form.cboCodEmpresa->KeyValue().toInt(), 8);
    EXPECT_EQ(form.cboRazaoEmpresa->currentText(), QStringLiteral("BETA S.A."));
}

TEST(ReportForm, PickersWhoseListsOpenAfterTheFormShowsSelectTheCurrentCompanyThen)
{
    Fixture fx;
    fx.control.Empresa = 7;
    fx.control.Estabelecimento = 12;
    KeyList companies("ID_EMPRESA", "EM_NOMERAZAO", {});
    KeyList branches("ID_FILIAL", "FL_NOME", {});
    // The lists are closed before the form shows, so the pickers have nothing to choose from at
    // that point.
    companies.ds.close();
    branches.ds.close();
    TPickerReportForm form(companies, branches);
    form.show();
    EXPECT_EQ(form.cboCodEmpresa->count(), 0);
    // The current company and branch are picked once the lists open, even though the form was
    // already shown.
    companies.load({{7, QStringLiteral("ACME LTDA")}, {8, QStringLiteral("BETA S.A.")}});
    branches.load({{3, QStringLiteral("FILIAL NORTE")}, {12, QStringLiteral("MATRIZ")}});
    EXPECT_EQ(form.keys(), (QStringList{"7", "7", "12", "12"}));
}

namespace {

// The PDF a preview prints through the print dialog, without the moment it was made.
QByteArray printedPdf(TestHooks &hooks, TrbPrintPreview &preview, const QString &file)
{
    // The print dialog hook makes the preview print to this PDF file.
    hooks.setPrintDialog([&](QPrinter &p, QWidget *) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(file);
        return true;
    });
    preview.spbPreviewPrintClick();
    QFile f(file);
    // An empty result if nothing was written, which fails the comparisons.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // The creation date and the file ID change with each print, so they are removed before two
    // prints are compared. The Latin-1 round trip keeps every byte as it was.
    static const QRegularExpression moment(QStringLiteral("/CreationDate \\([^)]*\\)|/ID \\[[^\\]]*\\]"));
    return QString::fromLatin1(bytes).remove(moment).toLatin1();
}

} // namespace

// The preview reads its pages from the spool one at a time: it shows the pages the whole
// document in memory showed (the count, every page's texts, the picture of each page), paging
// back and forth paints the page asked for, and printing from it gives the same PDF.
TEST(ReportForm, SpooledPreviewShowsAndPrintsTheSamePagesAsTheWholeDocument)
{
    Fixture fx;
    auto *form = new TSampleReportForm;
    // The guard frees the form even when an assertion returns early.
    auto cleanup = qScopeGuard([&] {
        delete form;
        flushDeletes();
    });
    // The same report generated whole in memory, as the reference for the spooled preview.
    const DocumentPtr doc = form->ppReport1->generate();
    ASSERT_EQ(doc->pageCount(), 4);
    form->def_btnPrinterClick();
    auto *spooled = qobject_cast<TrbPrintPreview *>(fx.tabs.currentWidget());
    ASSERT_TRUE(spooled);
    ASSERT_TRUE(spooled->ppViewer1->pages()->complete());
    // The screen print's preview reads from its spool, not from a whole document.
    EXPECT_FALSE(std::dynamic_pointer_cast<const DocumentPages>(spooled->ppViewer1->pages()));
    // A second preview over the whole document, in its own tab, to compare pictures against.
    auto *whole = new TrbPrintPreview(doc);
    fx.tabs.addTab(whole, QStringLiteral("inteiro"));
    fx.tabs.show();
    PreviewViewer *viewer = spooled->ppViewer1;
    EXPECT_EQ(viewer->pageCount(), doc->pageCount());
    for (int p = 1; p <= doc->pageCount(); ++p)
        EXPECT_EQ(pageTexts(*viewer->pages()->page(p)), pageTexts(doc->pages[size_t(p - 1)])) << "page " << p;

    // A picture of the page on screen, once it is painted.
    auto shot = [&](TrbPrintPreview *preview, int page) {
        fx.tabs.setCurrentWidget(preview);
        // The spy is set up before the page change, so a paint that happens during repaint or
        // processEvents is not missed. Otherwise it waits up to five seconds.
        QSignalSpy painted(preview->ppViewer1, &PreviewViewer::pagePainted);
        preview->ppViewer1->gotoPage(page);
        preview->ppViewer1->viewport()->repaint();
        QCoreApplication::processEvents();
        EXPECT_TRUE(!painted.isEmpty() || painted.wait(5000));
        EXPECT_EQ(painted.isEmpty() ? 0 : painted.last().at(0).toInt(), page);
        return preview->ppViewer1->widget()->grab().toImage();
    };
    // Five slots so that the index is the page number. Slot 0 stays unused.
    std::vector<QImage> first(5);
    for (int p = 1; p <= 4; ++p) {
        first[size_t(p)] = shot(spooled, p);
        EXPECT_EQ(first[size_t(p)], shot(whole, p)) << "page " << p;
    }
    // Neighbouring pages must differ, or the equal pictures above would prove nothing.
    for (int p = 2; p <= 4; ++p)
        EXPECT_NE(first[size_t(p)], first[size_t(p - 1)]) << "pages " << p - 1 << " and " << p;
    // Back and forth, past the few pages kept decoded.
    for (int p : {4, 1, 3, 2, 4, 1})
        EXPECT_EQ(shot(spooled, p), first[size_t(p)]) << "page " << p;
    // Page 1, because the last page shown in the loop above was page 1.
    EXPECT_EQ(spooled->statusBar->currentMessage(), QStringLiteral("Página 1 de 4"));
    spooled->ppViewer1->gotoPage(3);
    fx.tabs.setCurrentWidget(spooled);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&fx.tabs, QStringLiteral("report_preview_spooled_page3.png")));

    QTemporaryDir out;
    const QByteArray fromSpool = printedPdf(fx.hooks, *spooled, out.filePath(QStringLiteral("spool.pdf")));
    const QByteArray fromWhole = printedPdf(fx.hooks, *whole, out.filePath(QStringLiteral("whole.pdf")));
    EXPECT_EQ(fromSpool.count("/Type /Page\n"), 4);
    EXPECT_TRUE(fromSpool == fromWhole) << fromSpool.size() << " and " << fromWhole.size() << " bytes";
    // Both previews printed, but only the spooled one belongs to the form, so only one after-print
    // call is counted.
    EXPECT_EQ(form->afterPrints, 1);   // the spooled preview is the form's; the other one is not
}

// A template that fails half-way leaves no preview of the pages made before the fault.
TEST(ReportForm, APreviewRunThatFailsClosesItsTab)
{
    Fixture fx;
    TSampleReportForm form;
    // The handler throws once the run reaches page 3, after pages 1 and 2 are already made.
    form.data.handlers.add(QStringLiteral("fldAcaoGetText"), [](report::ReportEvent &e) {
        if (e.pageNo >= 3)
            throw ReportError(QStringLiteral("falha na página 3"));
    });
    // Assigned again because the form's constructor copied the handlers before this one was added.
    form.ppReport1->handlers() = form.data.handlers;
    form.def_btnPrinterClick();
    // The failed run's tab is freed through a deferred delete, so it is flushed before the tabs
    // are counted.
    flushDeletes();
    EXPECT_EQ(fx.tabs.count(), 0);
    ASSERT_EQ(fx.boxes.shown.size(), 1);
    EXPECT_TRUE(fx.boxes.shown[0].text.contains(QStringLiteral("falha na página 3"))) << fx.boxes.shown[0].text.toStdString();
}
