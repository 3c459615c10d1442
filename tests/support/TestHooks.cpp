#include "tests/support/TestHooks.h"

#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/ExternalProgram.h"
#include "framework/mainwin/ScreenWidth.h"

#include <QFileInfo>

TestHooks::TestHooks() : m_formulaFind(TSyntaxFindDialog::ShowModal)
{
    setMessageBoxProvider(&boxes);
    setExportFileDialog({});
}

void TestHooks::setExportFileDialog(TsysFormReport::ExportFileDialog dialog)
{
    if (!dialog)
        dialog = [](QWidget *, const QString &proposed, const QString &) {
            return TsysFormReport::reportsFolder() + QFileInfo(proposed).fileName();
        };
    TsysFormReport::SetExportFileDialog(std::move(dialog));
}

TestHooks::~TestHooks()
{
    SetLoginHandler({});
    TsysDlgSelecaoEmpresa::SetRunner({});
    TsysDlgViewAlertaBackup::SetRunner({});
    TDlgLocateFile::SetRunner({});
    TDuplicateDlg::setRunner({});
    TDuplicateDlg::setInputBox({});
    SetVersionNoticeHandler({});
    SetSelectAliasHandler({});
    SetFirstStartQuestion({});
    report::setPrintDialogFunction({});
    textprint::TRDprint::setRawSink({});
    textprint::TRDprint::setPreviewSink({});
    TSyntaxFindDialog::ShowModal = m_formulaFind;
    SetScreenWidthForTests(0);
    ExternalProgramLauncher::SetMainDatabaseForTests({});
    TsysControl::resetConfigFolders();
    SetLinkOpener({});
    TsysFormReport::SetExportFileDialog({});
    setMessageBoxProvider(nullptr);
}

void TestHooks::setLogin(LoginHandler handler) { SetLoginHandler(std::move(handler)); }

void TestHooks::setCompanyPick(TsysDlgSelecaoEmpresa::Runner runner)
{
    TsysDlgSelecaoEmpresa::SetRunner(std::move(runner));
}

void TestHooks::setBackupReminder(TsysDlgViewAlertaBackup::Runner runner)
{
    TsysDlgViewAlertaBackup::SetRunner(std::move(runner));
}

void TestHooks::setLocateDialog(std::function<int(TDlgLocateFile &)> runner)
{
    TDlgLocateFile::SetRunner(std::move(runner));
}

void TestHooks::setDuplicatesDialog(TDuplicateDlg::Runner runner) { TDuplicateDlg::setRunner(std::move(runner)); }

void TestHooks::setDuplicatesInput(TDuplicateDlg::InputBox box) { TDuplicateDlg::setInputBox(std::move(box)); }

void TestHooks::setVersionNotice(VersionNoticeHandler handler) { SetVersionNoticeHandler(std::move(handler)); }

void TestHooks::setSelectAlias(std::function<QString(const QStringList &, const QString &)> handler)
{
    SetSelectAliasHandler(std::move(handler));
}

void TestHooks::setFirstStartQuestion(FirstStartQuestion question) { SetFirstStartQuestion(std::move(question)); }

void TestHooks::setPrintDialog(report::PrintDialogFunction dialog) { report::setPrintDialogFunction(std::move(dialog)); }

void TestHooks::setRawPrint(textprint::TRDprint::RawSink sink) { textprint::TRDprint::setRawSink(std::move(sink)); }

void TestHooks::setTextPreview(textprint::TRDprint::PreviewSink sink)
{
    textprint::TRDprint::setPreviewSink(std::move(sink));
}

void TestHooks::setFormulaFindDialog(std::function<int(TSyntaxFindDialog &)> runner)
{
    TSyntaxFindDialog::ShowModal = runner ? std::move(runner) : m_formulaFind;
}

void TestHooks::setScreenWidth(int width) { SetScreenWidthForTests(width); }

void TestHooks::setMainDatabase(const QString &database) { ExternalProgramLauncher::SetMainDatabaseForTests(database); }

void TestHooks::setConfigFolders(const ConfigFolders &folders) { TsysControl::setConfigFolders(folders); }

void TestHooks::setLinkOpener(LinkOpener opener) { SetLinkOpener(std::move(opener)); }

void TestHooks::setMessageBoxes(MessageBoxProvider *provider)
{
    setMessageBoxProvider(provider ? provider : &boxes);
}
