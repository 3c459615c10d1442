// The first-start dialog as a person sees it: once filled in, once with the message of a
// refused answer.

#include "framework/setup/FirstStartDialog.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

TEST(FirstStartDialog, Screenshots)
{
    TFirstStartDlg dlg;
    dlg.edtEmpresa->setText(QStringLiteral("ACME Comércio de Ferragens Ltda"));
    dlg.edtFilial->setText(QStringLiteral("Matriz - São Paulo"));
    dlg.edtLogin->setText(QStringLiteral("ana"));
    dlg.edtSenha->setText(QStringLiteral("segredo1"));
    dlg.edtConfirma->setText(QStringLiteral("segredo1"));
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(ScreenshotPath(QStringLiteral("first_start.png"))));

    dlg.edtConfirma->setText(QStringLiteral("segredo2"));
    dlg.accept();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.lblErro->text().isEmpty());
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(ScreenshotPath(QStringLiteral("first_start_refused.png"))));
}
