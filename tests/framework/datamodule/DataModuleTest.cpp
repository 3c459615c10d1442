#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/config/DatabaseAliases.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestHooks.h"

#include <QFile>
#include <QTemporaryDir>

#include <QMenuBar>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class DataModuleTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysControl->Empresa = 3;
        sysControl->Estabelecimento = 4;
        sysControl->UserId = 5;
        sysDataModules = new TsysDataModules;
        sysDataModules->ValtriServer->Open(fixture().params());
        db::Statement(dm().conn(), QStringLiteral("create table t_work (id integer not null primary key)")).execute();
    }
    void TearDown() override
    {
        delete sysDataModules;
        sysDataModules = nullptr;
        FreeSysControl(false);
        DbTest::TearDown();
    }
    TsysDataModules &dm() { return *sysDataModules; }

    int64_t count(const QString &sql)
    {
        db::Statement st(dm().conn(), sql);
        st.open();
        st.next();
        const int64_t n = st.value(0).toInt();
        st.close();
        return n;
    }
    void insertRow(int id)
    {
        db::Statement ins(dm().conn(), QStringLiteral("insert into t_work (id) values (?)"));
        ins.bind(0, id);
        ins.execute();
    }
};

TEST_F(DataModuleTest, WorkCommitsOrRollsBackOnlyWhatItStarted)
{
    struct Case { bool outerOpen; bool innerFails; bool openAfterInner; int rowsAfterOuterRollback; int rowsAfterInner; };
    // rowsAfterInner: rows seen (in whatever transaction is open) once the inner work ended.
    const Case cases[] = {
        {false, false, false, 1, 1},   // alone, success: committed
        {false, true, false, 0, 0},    // alone, failure: rolled back
        {true, false, true, 0, 1},     // joined, success: outer still open, its rollback undoes it
        {true, true, true, 0, 1},      // joined, failure: the outer owner decides
    };
    int id = 0;
    for (const Case &c : cases) {
        db::Statement(dm().conn(), QStringLiteral("delete from t_work")).execute();
        if (c.outerOpen)
            ASSERT_TRUE(dm().BeginWork());
        try {
            dm().RunWork([&] {
                insertRow(++id);
                if (c.innerFails)
                    throw std::runtime_error("falhou");
            });
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(dm().ValtriServer->InTransaction(), c.openAfterInner) << c.outerOpen << c.innerFails;
        EXPECT_EQ(count(QStringLiteral("select count(*) from t_work")), c.rowsAfterInner) << c.outerOpen << c.innerFails;
        if (c.outerOpen) {
            dm().RollbackWork();
            EXPECT_EQ(count(QStringLiteral("select count(*) from t_work")), c.rowsAfterOuterRollback);
        }
    }
}

TEST_F(DataModuleTest, BeginWorkInsideOpenTransactionLeavesItOpen)
{
    ASSERT_TRUE(dm().BeginWork());
    EXPECT_FALSE(dm().BeginWork());
    dm().CommitWork();
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    // With none open both do nothing.
    dm().CommitWork();
    dm().RollbackWork();
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST(DataModuleLog, HistoryText)
{
    const QList<LogField> fields = {{QStringLiteral("Código"), QStringLiteral("7")},
                                    {QStringLiteral("Oculto"), QStringLiteral("x"), false},
                                    {QStringLiteral("Vazio"), QString(), true, true},
                                    {QStringLiteral("Nome"), QStringLiteral("ACME")}};
    EXPECT_EQ(TsysDataModules::BuildLogHistory(TsysDataModules::opUpdate, {}, fields),
              QStringLiteral("Alteração: [Código:=7; Nome:=ACME]"));
    EXPECT_EQ(TsysDataModules::BuildLogHistory(TsysDataModules::opInsert, QStringLiteral("12"), fields),
              QStringLiteral("Inclusão{12}: [Código:=7; Nome:=ACME]"));
    EXPECT_EQ(TsysDataModules::BuildLogHistory(TsysDataModules::opDelete, {}, {fields[1], fields[2]}),
              QStringLiteral("Exclusão: []"));

    const QList<LogField> longFields = {{QStringLiteral("Obs"), QString(400, u'a')}};
    const QString cut = TsysDataModules::BuildLogHistory(TsysDataModules::opUpdate, QStringLiteral("1"), longFields);
    EXPECT_EQ(cut.size(), 255);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Alteração{1}: [Obs:=aaa")));
    EXPECT_TRUE(cut.endsWith(u']'));
}

TEST_F(DataModuleTest, InsertLogWritesContextAndRunsInCallersTransaction)
{
    dm().Now = [] { return QDateTime(QDate(2026, 3, 1), QTime(10, 30)); };
    ASSERT_TRUE(dm().BeginWork());
    InsertLog(QStringLiteral("empresa"), QStringLiteral("Inclusão: [Nome:=ACME]"));
    EXPECT_TRUE(dm().ValtriServer->InTransaction());
    dm().CommitWork();

    db::Statement st(dm().conn(), QStringLiteral(
        "select id_usuario, id_empresa, id_filial, lg_tabela, lg_historico, lg_data_maq from log_record"));
    st.open();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toInt(), 5);
    EXPECT_EQ(st.value(1).toInt(), 3);
    EXPECT_EQ(st.value(2).toInt(), 4);
    EXPECT_EQ(st.value(3).toString(), QStringLiteral("empresa"));
    EXPECT_EQ(st.value(4).toString(), QStringLiteral("Inclusão: [Nome:=ACME]"));
    EXPECT_EQ(st.value(5).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(10, 30)));
    EXPECT_FALSE(st.next());
}

TEST_F(DataModuleTest, UserFieldHelpTextAndProperties)
{
    auto exec = [&](const QString &sql) { db::Statement(dm().conn(), sql).execute(); };
    exec(QStringLiteral("insert into usuario (id_usuario, us_login, us_nome, us_super, us_grupo) "
                        "values (900, 'grupo', 'Grupo', 'N', null)"));
    exec(QStringLiteral("insert into usuario (id_usuario, us_login, us_nome, us_super, us_grupo) "
                        "values (901, 'ana', 'Ana', 'S', 900)"));
    EXPECT_EQ(dm().GetUserField(901, QStringLiteral("US_SUPER")), QStringLiteral("S"));
    EXPECT_EQ(dm().GetUserField(901, QStringLiteral("us_nome")), QStringLiteral("Ana"));
    EXPECT_EQ(dm().GetUserField(999, QStringLiteral("US_SUPER")), QString());
    EXPECT_EQ(dm().GetUserField(901, QStringLiteral("NAO_EXISTE")), QString());
    EXPECT_FALSE(dm().ValtriServer->InTransaction());

    EXPECT_EQ(GetHelpText(42), QStringLiteral("0"));
    exec(QStringLiteral("insert into help (tag, help) values (42, 'Ajuda do cadastro')"));
    EXPECT_EQ(GetHelpText(42), QStringLiteral("Ajuda do cadastro"));

    // Neither the user nor his group has properties: the list ends empty.
    sysControl->UserId = 901;
    sysControl->UserProperties = QStringList{QStringLiteral("velho=1")};
    dm().LoadProperties(QString(), false);
    EXPECT_TRUE(sysControl->UserProperties.isEmpty());
    // The group's row serves a user without one of his own.
    exec(QStringLiteral("insert into propriedade_usuario (id_usuario) values (900)"));
    dm().LoadProperties(QString(), false);
    EXPECT_EQ(TsysControl::PropertyValue(sysControl->UserProperties, QStringLiteral("ID_USUARIO")), QStringLiteral("900"));
    exec(QStringLiteral("insert into propriedade_usuario (id_usuario) values (901)"));
    dm().LoadProperties(QString(), false);
    EXPECT_EQ(TsysControl::PropertyValue(sysControl->UserProperties, QStringLiteral("ID_USUARIO")), QStringLiteral("901"));
}

TEST_F(DataModuleTest, MainWindowAnswersTheServiceMessage)
{
    Tdef_sysMain w;
    EXPECT_EQ(SendServiceMessage(&w, SERVICE_CONTEXT), reinterpret_cast<quintptr>(sysControl));
    EXPECT_EQ(SendServiceMessage(&w, SERVICE_DATAMODULE), reinterpret_cast<quintptr>(sysDataModules));
    EXPECT_EQ(SendServiceMessage(&w, SERVICE_MAINMENU), reinterpret_cast<quintptr>(w.def_mnuMain));
    EXPECT_EQ(SendServiceMessage(&w, 1352), 0u);
    EXPECT_EQ(SendServiceMessage(nullptr, SERVICE_CONTEXT), 0u);
}

TEST_F(DataModuleTest, SiblingConnectionsStayClosedUntilUsed)
{
    for (TsysDatabase *d : {dm().ValtriKolvar, dm().ValtriPelmora, dm().ValtriPagon, dm().ValtriZimber})
        EXPECT_FALSE(d->Connected()) << d->ComponentName.toStdString();
    EXPECT_EQ(dm().DatabaseByName(QStringLiteral("VTNZIMBER")), dm().ValtriZimber);
    EXPECT_EQ(dm().DatabaseByName(QStringLiteral("vtnDatabase")), dm().ValtriServer);
    EXPECT_EQ(dm().DatabaseByName(QStringLiteral("outro")), nullptr);
}

// The configuration's page cache reaches the engine through the alias connection.
TEST_F(DataModuleTest, ConfiguredPageCacheReachesTheConnection)
{
    QTemporaryDir config;
    TestHooks hooks;
    hooks.setConfigFolders({config.filePath(QStringLiteral("home")), config.filePath(QStringLiteral("etc")),
                            config.filePath(QStringLiteral("opt"))});
    // The first attachment sizes a database's cache: the alias names a copy no one has open.
    const QString copy = config.filePath(QStringLiteral("copia.fdb"));
    dm().ValtriServer->Close();
    fixture().connection().close();
    ASSERT_TRUE(QFile::copy(fixture().databasePath(), copy));
    WriteAlias(QStringLiteral("Pelmora"), copy);
    sysControl->ServerName = QStringLiteral("Pelmora");
    dm().ValtriServer->AliasName = QStringLiteral("Pelmora");
    sysControl->PageCacheMB = 40;
    dm().ValtriServer->Open();
    EXPECT_EQ(dm().conn().pageBuffers(), 40 * 1024 * 1024 / 8192);
}

} // namespace
