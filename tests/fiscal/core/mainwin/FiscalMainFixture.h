#pragma once
// The fiscal main window on a fresh database: a group with two users and the master login, one
// company with two branches, rights on every item of the fiscal menu, the context object and
// the data module on it; the log-in, the company pick and the backup reminder scripted so that
// no dialog waits for a person; the configuration in a temporary folder (so that no outside
// program of this machine is found).

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/support/TestPaths.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "framework/mainwin/ExternalProgram.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/MenuSecurity.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/mainwin/ScreenWidth.h"
#include "tests/support/DbFixture.h"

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

class FiscalMainTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        const QString base = m_dir.path() + QLatin1Char('/');
        TsysControl::setConfigFolders({base + QStringLiteral("user/"), base + QStringLiteral("etc/"),
                                       base + QStringLiteral("opt/")});
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysControl->Title = QStringLiteral("Valtri NuvraPelmora");
        sysControl->Version = QStringLiteral("2.5.1.4.05");
        const QDate today = QDate::currentDate();
        sysControl->Ano = quint16(today.year());
        sysControl->Mes = quint16(today.month());
        sysDataModules = new TsysDataModules;
        sysDataModules->ValtriServer->Open(fixture().params());
        setMessageBoxProvider(&boxes);
        SetScreenWidthForTests(1280);

        group = addUser(QStringLiteral("fiscal"), 0);
        ana = addUser(QStringLiteral("ana"), group);
        master = addUser(QStringLiteral("super_vendor_keeper"), group);
        call(QStringLiteral("SP_INSERT_EMPRESA"), {{"PID_EMPRESA", 7}, {"PEM_NOMERAZAO", QStringLiteral("ACME")}});
        addBranch(12, QStringLiteral("MATRIZ"));
        addBranch(13, QStringLiteral("FILIAL NORTE"));
        for (int branch : {12, 13})
            call(QStringLiteral("SP_EMP_ACESSO"), {{"PID_EMPRESA", 7}, {"PID_FILIAL", branch}, {"PID_USUARIO", group},
                                                   {"PAC_BROWSE", QStringLiteral("S")}});

        SetLoginHandler([this](QWidget *) {
            if (logins.isEmpty())
                return false;
            const QString login = logins.takeFirst();
            sysControl->UserId = quint16(ids.value(login));
            sysControl->UserGroup = quint16(group);
            sysControl->UserLogin = login;
            sysControl->Login = login;
            return true;
        });
        TsysDlgSelecaoEmpresa::SetRunner([this](TsysDlgSelecaoEmpresa &d) {
            const int branch = branches.isEmpty() ? 0 : branches.takeFirst();
            if (branch == 0)
                return int(QDialog::Rejected);
            d.ChooseCompanyRow(d.editEmp->findData(7));
            d.ChooseBranchRow(d.editFilial->findData(branch));
            return d.btnOk->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        TsysDlgViewAlertaBackup::SetRunner([](TsysDlgViewAlertaBackup &) { return int(QDialog::Accepted); });
    }

    void TearDown() override
    {
        SetLoginHandler({});
        TsysDlgSelecaoEmpresa::SetRunner({});
        TsysDlgViewAlertaBackup::SetRunner({});
        setMessageBoxProvider(nullptr);
        SetScreenWidthForTests(0);
        ExternalProgramLauncher::SetMainDatabaseForTests({});
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        delete sysDataModules;
        sysDataModules = nullptr;
        FreeSysControl(false);
        TsysControl::resetConfigFolders();
        DbTest::TearDown();
    }

    db::ProcedureResult call(const QString &procedure, const QHash<QString, db::Value> &inputs)
    {
        return db::callProcedure(conn(), procedure, inputs);
    }
    int addUser(const QString &login, int groupId)
    {
        const int id = call(QStringLiteral("SP_INSERT_USUARIO"),
                            {{"PUS_LOGIN", login}, {"PUS_NOME", login.toUpper()},
                             {"PUS_GRUPO", groupId ? db::Value(groupId) : db::Value()}})
                           .value(QStringLiteral("RID_USUARIO"))
                           .toInt32();
        ids.insert(login, id);
        return id;
    }
    void addBranch(int branch, const QString &name, const QDate &validity = {}, const QDate &serviceValidity = {},
                   int regime = 0)
    {
        call(QStringLiteral("SP_INSERT_FILIAL"),
             {{"PID_EMPRESA", 7}, {"PID_FILIAL", branch}, {"PFL_EXERCICIO", QDate(2020, 1, 1)}, {"PFL_NOME", name},
              {"PFL_DTVALIDADENF", validity.isValid() ? db::Value(validity) : db::Value()},
              {"PFL_DTVALIDADENF_SERVICO", serviceValidity.isValid() ? db::Value(serviceValidity) : db::Value()},
              {"PID_REGIME", regime ? db::Value(regime) : db::Value()}});
    }
    // Rights as bits: 1 partial, 2 browse, 4 insert, 8 edit, 16 delete.
    void grant(int user, int accessId, int bits)
    {
        auto sn = [bits](int bit) { return QString::fromLatin1((bits & bit) ? "S" : "N"); };
        call(QStringLiteral("SP_USER_ACESSO"), {{"PID_USUARIO", user}, {"PID_ACESSO", accessId},
                                                {"PAC_PARTIAL", sn(1)}, {"PAC_BROWSE", sn(2)}, {"PAC_INSERT", sn(4)},
                                                {"PAC_EDIT", sn(8)}, {"PAC_DELETE", sn(16)}});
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
        SetScreenWidthForTests(width);
        auto w = std::make_unique<TfmFiscal>();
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
    static QString screenshotPath(const QString &name) { return ScreenshotPath(name); }

    QTemporaryDir m_dir;
    RecordingMessageBoxProvider boxes;
    QHash<QString, int> ids;
    int group = 0, ana = 0, master = 0;
    QStringList logins;
    QList<int> branches;
};
