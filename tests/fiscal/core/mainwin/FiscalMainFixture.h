#pragma once
// The fiscal main window on a fresh database: a group with two users and the master login, one
// company with two branches, rights on every item of the fiscal menu, the context object and
// the data module on it; the log-in, the company pick and the backup reminder scripted so that
// no dialog waits for a person; the configuration in a temporary folder (so that no outside
// program of this machine is found).

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/ExternalProgram.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/ScreenWidth.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/MenuSecurity.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class FiscalMainTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        const QDate today = QDate::currentDate();
        sysControl->Ano = quint16(today.year());
        sysControl->Mes = quint16(today.month());

        group = addUser(QStringLiteral("fiscal"), 0);
        ana = addUser(QStringLiteral("ana"), group);
        master = addUser(QStringLiteral("super_vendor_keeper"), group);
        addCompany(7, QStringLiteral("ACME"));
        addBranch(12, QStringLiteral("MATRIZ"));
        addBranch(13, QStringLiteral("FILIAL NORTE"));
        for (int branch : {12, 13})
            allowBranch(group, 7, branch);

        hooks.setLogin([this](QWidget *) {
            if (logins.isEmpty())
                return false;
            logInAs(logins.takeFirst(), group);
            return true;
        });
        hooks.setCompanyPick([this](TsysDlgSelecaoEmpresa &d) {
            const int branch = branches.isEmpty() ? 0 : branches.takeFirst();
            if (branch == 0)
                return int(QDialog::Rejected);
            d.ChooseCompanyRow(d.editEmp->findData(7));
            d.ChooseBranchRow(d.editFilial->findData(branch));
            return d.btnOk->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        hooks.setBackupReminder([](TsysDlgViewAlertaBackup &) { return int(QDialog::Accepted); });
    }

    void TearDown() override
    {
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }

    // A branch of company 7.
    using FrameworkDbTest::addBranch;
    void addBranch(int branch, const QString &name, const QDate &validity = {}, const QDate &serviceValidity = {},
                   int regime = 0)
    {
        addBranch(7, branch, name,
                  {{"PFL_DTVALIDADENF", validity.isValid() ? db::Value(validity) : db::Value()},
                   {"PFL_DTVALIDADENF_SERVICO", serviceValidity.isValid() ? db::Value(serviceValidity) : db::Value()},
                   {"PID_REGIME", regime ? db::Value(regime) : db::Value()}});
    }
    // Every right on every item of the window for the master login and the group, but for the
    // ids listed.
    void grantAll(const TfmFiscal &w, const QList<int> &except = {})
    {
        QList<int> done;
        for (TMenuSecurity *item : AllSecurityItems(w.def_mnuMain)) {
            const int id = item->AccessId();
            if (done.contains(id))
                continue;
            done << id;
            grant(master, id, 31);
            if (!except.contains(id))
                grant(group, id, 31);
        }
    }

    std::unique_ptr<TfmFiscal> newWindow(int width = 1280, int height = 800)
    {
        hooks.setScreenWidth(width);
        auto w = std::make_unique<TfmFiscal>();
        // As big as the screen it stands for: not maximized on the tests' own screen, as a
        // first start without a stored placement would be.
        w->EnsureCreated();
        w->setWindowState(Qt::WindowNoState);
        w->resize(width, height);
        return w;
    }
    void logIn(TfmFiscal &w, const QString &login = QStringLiteral("ana"), int branch = 12)
    {
        logins = {login};
        branches = {branch};
        w.FirstActivation();
        QCoreApplication::processEvents();
    }

    QStringList texts() const
    {
        return boxes.texts();
    }
    int group = 0, ana = 0, master = 0;
    QStringList logins;
    QList<int> branches;
};
