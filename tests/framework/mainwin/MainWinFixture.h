#pragma once
// A database with a group, two users, the master login, rights rows and one company, with the
// context object and the data module on it; the log-in, the company pick and the backup reminder
// scripted so that no dialog waits for a person.

#include "framework/db/Statement.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/ScreenWidth.h"
#include "framework/routines/Errors.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QStringList>
#include <functional>

class MainWinTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        sysControl->Ano = 2024;
        sysControl->Mes = 3;

        group = addUser(QStringLiteral("contabil"), 0);
        ana = addUser(QStringLiteral("ana"), group);   // no rows of her own: the group's rights
        bia = addUser(QStringLiteral("bia"), group);   // rows of her own
        master = addUser(QStringLiteral("super_vendor_keeper"), group);
        addCompany(7, QStringLiteral("ACME"));
        addBranch(7, 12, QStringLiteral("MATRIZ"));
        addBranch(7, 13, QStringLiteral("FILIAL NORTE"));
        allowBranch(group, 7, 12);
        allowBranch(group, 7, 13);

        hooks.setLogin([this](QWidget *) { return scriptedLogin(); });
        hooks.setCompanyPick([this](TsysDlgSelecaoEmpresa &d) { return pickCompany(d); });
        hooks.setBackupReminder([this](TsysDlgViewAlertaBackup &d) {
            ++backupAlerts;
            d.chkExibir->setChecked(tickBackupBox);
            return int(QDialog::Accepted);
        });
    }

    void touchUser(int user, const QDateTime &when)
    {
        db::Statement st(conn(), QStringLiteral("update usuario set dt_update = ? where id_usuario = ?"));
        st.bind(0, when);
        st.bind(1, user);
        st.execute();
    }

    // The log-in as the program's loop ends it: the next login of the script is accepted (an
    // empty one is a cancel); "!" raises.
    bool scriptedLogin()
    {
        ++loginCalls;
        if (logins.isEmpty())
            return false;
        const QString login = logins.takeFirst();
        if (login == QLatin1String("!"))
            throw SysError(QStringLiteral("Falha de conexão"));
        if (login.isEmpty())
            return false;
        logInAs(login, group);
        return true;
    }
    // The company pick: the scripted branch (0 cancels; -1 takes what is preselected).
    int pickCompany(TsysDlgSelecaoEmpresa &d)
    {
        ++companyDialogs;
        lastPickOkEnabled = d.btnOk->isEnabled();
        if (onPick)
            onPick(d);
        const int branch = branches.isEmpty() ? 0 : branches.takeFirst();
        if (branch == 0)
            return QDialog::Rejected;
        if (branch > 0) {
            d.ChooseCompanyRow(d.editEmp->findData(7));
            d.ChooseBranchRow(d.editFilial->findData(branch));
        }
        return d.btnOk->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    }

    // Texts of the boxes shown, in order.
    QStringList shownTexts() const
    {
        return boxes.texts();
    }

    int group = 0, ana = 0, bia = 0, master = 0;
    QStringList logins;
    QList<int> branches;
    std::function<void(TsysDlgSelecaoEmpresa &)> onPick;
    int loginCalls = 0;
    int companyDialogs = 0;
    int backupAlerts = 0;
    bool tickBackupBox = false;
    bool lastPickOkEnabled = false;
};
