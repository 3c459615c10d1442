#pragma once
// A database with a group, two users, the master login, rights rows and one company, with the
// context object and the data module on it; the log-in, the company pick and the backup reminder
// scripted so that no dialog waits for a person.

#include "framework/db/ProcedureInfo.h"
#include "tests/support/TestPaths.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/routines/Errors.h"
#include "framework/login/LoginHook.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/mainwin/ScreenWidth.h"
#include "tests/support/DbFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class MainWinTest : public DbTest
{
protected:
    // Rights as bits: 1 partial, 2 browse, 4 insert, 8 edit, 16 delete.
    void SetUp() override
    {
        DbTest::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysControl->Title = QStringLiteral("Valtri NuvraPelmora");
        sysControl->Version = QStringLiteral("2.5.1.4.05");
        sysControl->Ano = 2024;
        sysControl->Mes = 3;
        sysDataModules = new TsysDataModules;
        sysDataModules->ValtriServer->Open(fixture().params());
        setMessageBoxProvider(&boxes);
        SetScreenWidthForTests(1280);

        group = addUser(QStringLiteral("contabil"), 0);
        ana = addUser(QStringLiteral("ana"), group);   // no rows of her own: the group's rights
        bia = addUser(QStringLiteral("bia"), group);   // rows of her own
        master = addUser(QStringLiteral("super_vendor_keeper"), group);
        addCompany(7, QStringLiteral("ACME"));
        addBranch(7, 12, QStringLiteral("MATRIZ"));
        addBranch(7, 13, QStringLiteral("FILIAL NORTE"));
        allowBranch(group, 7, 12);
        allowBranch(group, 7, 13);

        SetLoginHandler([this](QWidget *) { return scriptedLogin(); });
        TsysDlgSelecaoEmpresa::SetRunner([this](TsysDlgSelecaoEmpresa &d) { return pickCompany(d); });
        TsysDlgViewAlertaBackup::SetRunner([this](TsysDlgViewAlertaBackup &d) {
            ++backupAlerts;
            d.chkExibir->setChecked(tickBackupBox);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        SetLoginHandler({});
        TsysDlgSelecaoEmpresa::SetRunner({});
        TsysDlgViewAlertaBackup::SetRunner({});
        setMessageBoxProvider(nullptr);
        SetScreenWidthForTests(0);
        delete sysDataModules;
        sysDataModules = nullptr;
        FreeSysControl(false);
        DbTest::TearDown();
    }

    int addUser(const QString &login, int groupId)
    {
        const int id = db::callProcedure(conn(), QStringLiteral("SP_INSERT_USUARIO"),
                                         {{QStringLiteral("PUS_LOGIN"), login},
                                          {QStringLiteral("PUS_NOME"), login.toUpper()},
                                          {QStringLiteral("PUS_GRUPO"), groupId ? db::Value(groupId) : db::Value()}})
                           .value(QStringLiteral("RID_USUARIO"))
                           .toInt32();
        ids.insert(login, id);
        return id;
    }
    void grant(int user, int accessId, int bits)
    {
        auto sn = [bits](int bit) { return QString::fromLatin1((bits & bit) ? "S" : "N"); };
        db::callProcedure(conn(), QStringLiteral("SP_USER_ACESSO"),
                          {{QStringLiteral("PID_USUARIO"), user}, {QStringLiteral("PID_ACESSO"), accessId},
                           {QStringLiteral("PAC_PARTIAL"), sn(1)}, {QStringLiteral("PAC_BROWSE"), sn(2)},
                           {QStringLiteral("PAC_INSERT"), sn(4)}, {QStringLiteral("PAC_EDIT"), sn(8)},
                           {QStringLiteral("PAC_DELETE"), sn(16)}});
    }
    void addCompany(int id, const QString &name)
    {
        db::callProcedure(conn(), QStringLiteral("SP_INSERT_EMPRESA"),
                          {{QStringLiteral("PID_EMPRESA"), id}, {QStringLiteral("PEM_NOMERAZAO"), name}});
    }
    void addBranch(int company, int id, const QString &name)
    {
        db::callProcedure(conn(), QStringLiteral("SP_INSERT_FILIAL"),
                          {{QStringLiteral("PID_EMPRESA"), company}, {QStringLiteral("PID_FILIAL"), id},
                           {QStringLiteral("PFL_EXERCICIO"), QDate(2020, 1, 1)}, {QStringLiteral("PFL_NOME"), name}});
    }
    void allowBranch(int user, int company, int branch)
    {
        db::callProcedure(conn(), QStringLiteral("SP_EMP_ACESSO"),
                          {{QStringLiteral("PID_EMPRESA"), company}, {QStringLiteral("PID_FILIAL"), branch},
                           {QStringLiteral("PID_USUARIO"), user}, {QStringLiteral("PAC_BROWSE"), QStringLiteral("S")}});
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
        sysControl->UserId = quint16(ids.value(login));
        sysControl->UserGroup = quint16(group);
        sysControl->UserLogin = login;
        sysControl->Login = login;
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

    static QString screenshotPath(const QString &name) { return ScreenshotPath(name); }

    QTemporaryDir m_settings;
    RecordingMessageBoxProvider boxes;
    QHash<QString, int> ids;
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
