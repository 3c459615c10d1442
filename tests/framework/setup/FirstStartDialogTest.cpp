// The first-start dialog as a person sees it: once filled in, once with the message of a
// refused answer.

#include "database/MenuAccessIds.h"
#include "framework/setup/FirstStartDialog.h"
#include "tests/support/TestPaths.h"

#include <QProgressBar>
#include <QTemporaryDir>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

TEST(FirstStartDialog, Screenshots)
{
    // All five fields get valid values, with password and confirmation equal, so the first
    // screenshot shows a dialog that would be accepted.
    TFirstStartDlg dlg;
    dlg.edtEmpresa->setText(QStringLiteral("ACME Comércio de Ferragens Ltda"));
    dlg.edtFilial->setText(QStringLiteral("Matriz - São Paulo"));
    dlg.edtLogin->setText(QStringLiteral("ana"));
    dlg.edtSenha->setText(QStringLiteral("segredo1"));
    dlg.edtConfirma->setText(QStringLiteral("segredo1"));
    dlg.show();
    // Events are processed after show so the dialog is laid out and painted before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&dlg, QStringLiteral("first_start.png")));

    dlg.edtConfirma->setText(QStringLiteral("segredo2"));
    // With the confirmation now differing, accept() must refuse: the dialog stays open, which the
    // ASSERT checks before anything else, and lblErro holds the refusal text seen in the second
    // screenshot.
    dlg.accept();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.lblErro->text().isEmpty());
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&dlg, QStringLiteral("first_start_refused.png")));
}

// While the database is made the user sees what is being done (the first start used to show
// nothing for a minute).
TEST(FirstStartProgress, ShowsEachStepOfTheDatabaseBeingMade)
{
    QTemporaryDir dir;
    TFirstStartProgress progress;
    DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds());
    db::ConnectParams p;
    p.database = dir.filePath(QStringLiteral("PELMORA.FDB"));
    db::CreateOptions fast;
    fast.forcedWrites = false;
    bool shot = false;
    int steps = 0;
    // Reporter gives the callback that updates the window; the test's own callback calls it first,
    // so each check below sees the label and bar already set for the current step.
    const SetupProgress show = progress.Reporter();
    setup.create(p, {QStringLiteral("ACME Ltda"), QStringLiteral("Matriz"), QStringLiteral("ana"), QStringLiteral("segredo1")},
                 fast, [&](const QString &step, int done, int total) {
                     show(step, done, total);
                     ++steps;
                     EXPECT_TRUE(progress.isVisible());
                     EXPECT_EQ(progress.lblPasso->text(), step);
                     // Only one screenshot is taken, at the first step that reaches a third of the
                     // total: with 30 steps it is taken at done 10. The test on total > 0 keeps a
                     // step without a count from triggering it.
                     if (!shot && total > 0 && done * 3 >= total) {
                         shot = true;
                         EXPECT_EQ(progress.prgPassos->maximum(), total);
                         EXPECT_EQ(progress.prgPassos->value(), done);
                         EXPECT_TRUE(SaveScreenshot(&progress, QStringLiteral("first_start_progress.png")));
                     }
                 });
    EXPECT_TRUE(shot);
    EXPECT_GT(steps, 10);
    EXPECT_EQ(progress.prgPassos->value(), progress.prgPassos->maximum());
    // The window cannot be closed half-way.
    progress.close();
    EXPECT_TRUE(progress.isVisible());
}
