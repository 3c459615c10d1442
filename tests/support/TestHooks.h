#pragma once
// TestHooks: one guard for every dialog and hook of the framework that a test replaces, and
// RecordingMessageBoxProvider, the message boxes a test reads instead of clicking.
//
// Built, it records message boxes (`boxes`) and leaves everything else as the program has it;
// each set...() replaces one dialog or hook; destroyed, it puts every one of them back to the
// program's own, whatever the test set. So a fixture holds one TestHooks and resets nothing by
// hand:
//
//   TestHooks hooks;
//   hooks.setCompanyPick([](TsysDlgSelecaoEmpresa &d) { ...; return int(QDialog::Accepted); });
//   ... ShowError("x") ...  EXPECT_EQ(hooks.boxes.texts(), QStringList{"x"});
//
// One guard at a time: a second one would put the hooks back when it goes, under the first.

#include "framework/config/Configuration.h"
#include "framework/config/VersionCheck.h"
#include "framework/editor/FindDialog.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/LinkLabel.h"
#include "framework/register/DuplicatesDialog.h"
#include "framework/register/LocateDialog.h"
#include "framework/report/Report.h"
#include "framework/report/ReportForm.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/MessageBoxParent.h"
#include "framework/setup/FirstStartDialog.h"
#include "framework/textprint/TextPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Records every box and beep, and answers the questions from a queue (Cancel for ConfirmCancel
// and No for Confirm when the queue is empty).
class RecordingMessageBoxProvider : public MessageBoxProvider
{
public:
    struct Shown
    {
        Icon icon;
        QString caption;
        QString text;
        QWidget *parent = nullptr;   // the window the caller named (MessageBoxParent)
    };
    QList<Shown> shown;
    QList<Sound> beeps;
    QList<int> answers;
    // The texts typed into input boxes, in order; an empty queue cancels the box.
    QStringList inputs;

    // The texts shown, in order.
    QStringList texts() const
    {
        QStringList t;
        for (const Shown &s : shown)
            t << s.text;
        return t;
    }

    void beep(Sound sound) override { beeps.append(sound); }
    void notify(Icon icon, const QString &caption, const QString &text) override
    {
        shown.append({icon, caption, text, MessageBoxParent::Current()});
    }
    int ask(const QString &caption, const QString &text, bool withCancel) override
    {
        shown.append({Icon::Question, caption, text});
        if (!answers.isEmpty())
            return answers.takeFirst();
        return withCancel ? Cancel : No;
    }
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override
    {
        shown.append({Icon::Question, caption, prompt});
        if (inputs.isEmpty())
            return false;
        value = inputs.takeFirst();
        return true;
    }
};

class TestHooks
{
public:
    TestHooks();
    ~TestHooks();
    TestHooks(const TestHooks &) = delete;
    TestHooks &operator=(const TestHooks &) = delete;

    // The boxes shown while the guard lives.
    RecordingMessageBoxProvider boxes;

    // Each replaces one dialog or hook; an empty function (or 0, or an empty text) puts the
    // program's own back.
    void setLogin(LoginHandler handler);                                      // the log-in loop
    void setCompanyPick(TsysDlgSelecaoEmpresa::Runner runner);                // company and branch pick
    void setBackupReminder(TsysDlgViewAlertaBackup::Runner runner);           // the backup notice
    void setLocateDialog(std::function<int(TDlgLocateFile &)> runner);        // the record locate dialog
    void setDuplicatesDialog(TDuplicateDlg::Runner runner);                   // the duplicates dialog
    void setDuplicatesInput(TDuplicateDlg::InputBox box);                     // its input box
    void setVersionNotice(VersionNoticeHandler handler);                      // program/database versions
    void setSelectAlias(std::function<QString(const QStringList &, const QString &)> handler);
    void setFirstStartQuestion(FirstStartQuestion question);                  // the first-start dialog
    void setPrintDialog(report::PrintDialogFunction dialog);                         // the printer dialog
    void setRawPrint(textprint::TRDprint::RawSink sink);                      // bytes to a printer queue
    void setTextPreview(textprint::TRDprint::PreviewSink sink);               // the text-page preview
    void setFormulaFindDialog(std::function<int(TSyntaxFindDialog &)> runner); // the formula editor's find
    void setScreenWidth(int width);                                           // 0: the real screen
    void setMainDatabase(const QString &database);                            // for outside programs
    void setConfigFolders(const ConfigFolders &folders);                      // the configuration files
    void setLinkOpener(LinkOpener opener);                                    // links to the desktop
    // Where an export file goes; while the guard lives it answers the proposed file name in the
    // reports folder, where the tests read the files.
    void setExportFileDialog(TsysFormReport::ExportFileDialog dialog);
    // The message boxes go to another provider (not owned); nullptr puts `boxes` back.
    void setMessageBoxes(MessageBoxProvider *provider);

private:
    std::function<int(TSyntaxFindDialog &)> m_formulaFind;   // the program's own, kept to put back
};
