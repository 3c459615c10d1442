// The framework's procedures give the outputs the program reads by name, with the rules the
// screens rely on (group rights, yearly branch rows, null amounts).

#include "framework/routines/Money.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

class SchemaProcedures : public DbTest
{
protected:
    int insertUser(const QString &login, const db::Value &group, const QString &super = "N")
    {
        return db::callProcedure(conn(), "SP_INSERT_USUARIO",
                                 {{"PUS_LOGIN", login}, {"PUS_NOME", login.toUpper()},
                                  {"PUS_SENHA", "$argon2id$x"}, {"PUS_SUPER", super},
                                  {"PUS_LOCKUSER", "S"}, {"PUS_LOCKCOUNT", 3}, {"PUS_GRUPO", group}})
            .value("RID_USUARIO").toInt32();
    }
    int insertCompany(const QString &name)
    {
        return db::callProcedure(conn(), "SP_INSERT_EMPRESA", {{"PEM_NOMERAZAO", name}})
            .value("RID_EMPRESA").toInt32();
    }
    int insertBranch(int company, const db::Value &branch, QDate from, const QString &name,
                     const QString &matriz = "N", const db::Value &payroll = db::Value())
    {
        return db::callProcedure(conn(), "SP_INSERT_FILIAL",
                                 {{"PID_EMPRESA", company}, {"PID_FILIAL", branch},
                                  {"PFL_EXERCICIO", from}, {"PFL_NOME", name},
                                  {"PFL_MATRIZ", matriz}, {"PFL_ACUMULADO_PAGON", payroll}})
            .value("RID_FILIAL").toInt32();
    }
    QString right(int user, int accessId, const char *output = "RAC_BROWSE")
    {
        return db::callProcedure(conn(), "SP_LOCATE_ACESSO", {{"PID_USUARIO", user}, {"PID_ACESSO", accessId}})
            .value(output).toString();
    }
    QString branchRight(int user, int company, int branch)
    {
        return db::callProcedure(conn(), "SP_LOCATE_ACESSO_EMP",
                                 {{"PID_EMPRESA", company}, {"PID_FILIAL", branch}, {"PID_USUARIO", user}})
            .value("RAC_BROWSE").toString();
    }
};

} // namespace

TEST_F(SchemaProcedures, LocateUsuarioByIdAndByLogin)
{
    const int group = insertUser("grupo", db::Value());
    const int id = insertUser("ana", group);

    const db::ProcedureResult byLogin = db::callProcedure(
        conn(), "SP_LOCATE_USUARIO", {{"PUS_LOGIN", "ana"}, {"PTIPO_LOCATE", "L"}});
    const db::ProcedureResult byId = db::callProcedure(
        conn(), "SP_LOCATE_USUARIO", {{"PID_USUARIO", id}, {"PTIPO_LOCATE", "C"}});
    for (const db::ProcedureResult *r : {&byLogin, &byId}) {
        EXPECT_EQ(r->value("RID_USUARIO").toInt(), id);
        EXPECT_EQ(r->value("RUS_LOGIN").toString(), "ana");
        EXPECT_EQ(r->value("RUS_NOME").toString(), "ANA");
        EXPECT_EQ(r->value("RUS_SENHA").toString(), "$argon2id$x");
        EXPECT_EQ(r->value("RUS_GRUPO").toInt(), group);
        EXPECT_EQ(r->value("RUS_LOCKUSER").toString(), "S");
        EXPECT_EQ(r->value("RUS_LOCKCOUNT").toInt(), 3);
        // Flags not given are stored as "N", never null.
        for (const char *flag : {"RUS_DUPLIC", "RUS_FORCEPASS", "RUS_LOCKED", "RUS_SUPER", "RUS_CHANGEPASS"})
            EXPECT_EQ(r->value(flag).toString(), "N") << flag;
        EXPECT_FALSE(r->value("RDT_UPDATE").isNull());
        for (const char *name : {"RUS_DAYS", "RUS_LASTPASS", "RUS_LASTLOGIN"})
            EXPECT_TRUE(r->contains(name)) << name;
    }

    // Not found, wrong case of the login, or an unknown locate type: a null id.
    struct Miss { db::Value id; const char *login; const char *type; };
    for (const Miss &m : {Miss{db::Value(), "ninguem", "L"}, Miss{db::Value(), "ANA", "L"},
                          Miss{999, nullptr, "C"}, Miss{id, "ana", "X"}}) {
        const db::ProcedureResult r = db::callProcedure(
            conn(), "SP_LOCATE_USUARIO",
            {{"PID_USUARIO", m.id}, {"PUS_LOGIN", m.login ? db::Value(m.login) : db::Value()},
             {"PTIPO_LOCATE", m.type}});
        EXPECT_TRUE(r.value("RID_USUARIO").isNull()) << m.type;
    }
}

TEST_F(SchemaProcedures, InsertLogRecordWritesOneRowWithTheServerTime)
{
    const QDateTime workstation(QDate(2024, 3, 5), QTime(10, 30, 0));
    const QString history = QStringLiteral("Alteração: [Código:=7; Nome:=ACME]");
    db::callProcedure(conn(), "SP_INSERT_LOG_RECORD",
                      {{"PID_EMPRESA", 1}, {"PID_FILIAL", 2}, {"PID_USUARIO", 3},
                       {"PLG_DATA_MAQ", workstation}, {"PLG_TABELA", "EMPRESA"},
                       {"PLG_HISTORICO", history}});
    db::Statement q(conn(), "SELECT ID_EMPRESA, ID_FILIAL, ID_USUARIO, LG_DATA_MAQ, LG_TABELA, "
                            "LG_HISTORICO, LG_DATA_SRV FROM LOG_RECORD");
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("ID_EMPRESA").toInt(), 1);
    EXPECT_EQ(q.value("ID_FILIAL").toInt(), 2);
    EXPECT_EQ(q.value("ID_USUARIO").toInt(), 3);
    EXPECT_EQ(q.value("LG_DATA_MAQ").toDateTime(), workstation);
    EXPECT_EQ(q.value("LG_TABELA").toString(), "EMPRESA");
    EXPECT_EQ(q.value("LG_HISTORICO").toString(), history);
    EXPECT_FALSE(q.value("LG_DATA_SRV").isNull());
    EXPECT_FALSE(q.next());
}

TEST_F(SchemaProcedures, RightsFallBackOnTheGroupOnlyForUsersWithoutRowsOfTheirOwn)
{
    const int group = insertUser("grupo", db::Value());
    const int plain = insertUser("sem_linhas", group);
    const int own = insertUser("com_linhas", group);
    db::callProcedure(conn(), "SP_USER_ACESSO", {{"PID_USUARIO", group}, {"PID_ACESSO", 210},
                                                 {"PAC_BROWSE", "S"}, {"PAC_EDIT", "S"}});
    db::callProcedure(conn(), "SP_USER_ACESSO", {{"PID_USUARIO", own}, {"PID_ACESSO", 220},
                                                 {"PAC_INSERT", "S"}});

    EXPECT_EQ(right(plain, 210), "S");
    EXPECT_EQ(right(plain, 210, "RAC_EDIT"), "S");
    EXPECT_EQ(right(plain, 210, "RAC_DELETE"), "N");
    EXPECT_EQ(right(own, 210), "N");            // own rows replace the group's
    EXPECT_EQ(right(own, 220, "RAC_INSERT"), "S");
    EXPECT_EQ(right(own, 220), "N");
    EXPECT_EQ(right(plain, 999), "N");          // no row: every right "N"

    // Writing again replaces the row.
    db::callProcedure(conn(), "SP_USER_ACESSO", {{"PID_USUARIO", own}, {"PID_ACESSO", 220}});
    EXPECT_EQ(right(own, 220, "RAC_INSERT"), "N");

    // Branch rights follow the same rule, and so do the lists of the company pick.
    const int company = insertCompany("ACME");
    const int other = insertCompany("OUTRA");
    const int b1 = insertBranch(company, db::Value(), QDate(2024, 1, 1), "MATRIZ", "S");
    const int b2 = insertBranch(company, db::Value(), QDate(2024, 1, 1), "LOJA");
    const int b3 = insertBranch(other, db::Value(), QDate(2024, 1, 1), "OUTRA MATRIZ", "S");
    db::callProcedure(conn(), "SP_EMP_ACESSO", {{"PID_EMPRESA", company}, {"PID_FILIAL", b2},
                                                {"PID_USUARIO", group}, {"PAC_BROWSE", "S"}});
    db::callProcedure(conn(), "SP_EMP_ACESSO", {{"PID_EMPRESA", other}, {"PID_FILIAL", b3},
                                                {"PID_USUARIO", own}, {"PAC_BROWSE", "S"}});
    EXPECT_EQ(branchRight(plain, company, b2), "S");
    EXPECT_EQ(branchRight(plain, company, b1), "N");
    EXPECT_EQ(branchRight(own, company, b2), "N");
    EXPECT_EQ(branchRight(own, other, b3), "S");

    auto list = [&](const QString &sql, const QList<db::Value> &args) {
        db::Statement q(conn(), sql);
        for (int i = 0; i < args.size(); ++i)
            q.bind(i, args[i]);
        QStringList rows;
        for (q.open(); q.next();)
            rows << q.value(0).toString() + ":" + q.value(1).toString();
        return rows;
    };
    EXPECT_EQ(list("SELECT ID_EMPRESA, EM_NOMERAZAO FROM SP_LIST_EMP_ACESSO(?)", {plain}),
              QStringList{QString("%1:ACME").arg(company)});
    EXPECT_EQ(list("SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(?, ?)", {plain, company}),
              QStringList{QString("%1:LOJA").arg(b2)});
    EXPECT_EQ(list("SELECT ID_EMPRESA, EM_NOMERAZAO FROM SP_LIST_EMP_ACESSO(?)", {own}),
              QStringList{QString("%1:OUTRA").arg(other)});
    EXPECT_TRUE(list("SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(?, ?)", {own, company}).isEmpty());
}

TEST_F(SchemaProcedures, LocateFilialReadsTheYearlyRowValidAtTheDate)
{
    const int company = insertCompany("ACME");
    const int head = insertBranch(company, db::Value(), QDate(2024, 1, 1), "MATRIZ", "S");
    insertBranch(company, head, QDate(2024, 6, 1), "MATRIZ NOVA", "S", Money::parse("12.5"));
    const int shop = insertBranch(company, db::Value(), QDate(2024, 9, 1), "LOJA");

    struct Case { int branch; QDate at; const char *matriz; const char *name; };
    const Case cases[] = {
        {head, QDate(2023, 12, 31), "N", nullptr},   // before the first row: nothing
        {head, QDate(2024, 1, 1), "N", "MATRIZ"},
        {head, QDate(2024, 5, 31), "N", "MATRIZ"},
        {head, QDate(2024, 6, 1), "N", "MATRIZ NOVA"},
        {shop, QDate(2024, 8, 31), "N", nullptr},
        {shop, QDate(2025, 2, 1), "N", "LOJA"},
        {shop, QDate(2024, 7, 1), "S", "MATRIZ NOVA"},   // the head office, whatever branch is asked
    };
    for (const Case &c : cases) {
        db::Statement q(conn(), "SELECT RID_FILIAL, RFL_NOME, REM_NOMERAZAO, RFL_ACUMULADO_PAGON "
                                "FROM SP_LOCATE_FILIAL(?, ?, ?, ?)");
        q.bind(0, company);
        q.bind(1, c.branch);
        q.bind(2, c.at);
        q.bind(3, c.matriz);
        q.open();
        if (!c.name) {
            EXPECT_FALSE(q.next()) << c.at.toString().toStdString();
            continue;
        }
        ASSERT_TRUE(q.next()) << c.at.toString().toStdString();
        EXPECT_EQ(q.value("RFL_NOME").toString(), c.name) << c.at.toString().toStdString();
        EXPECT_EQ(q.value("REM_NOMERAZAO").toString(), "ACME");
        // A null amount is stored as zero.
        EXPECT_EQ(q.value("RFL_ACUMULADO_PAGON").toMoney(),
                  QString(c.name) == "MATRIZ NOVA" ? Money::parse("12.5") : Money());
        q.close();
    }

    // The register's list shows every branch once, a branch opened later with its first row.
    db::Statement all(conn(), "SELECT RID_FILIAL, RFL_NOME FROM SP_LOCATE_FILIAIS(?)");
    all.bind(0, QDate(2024, 3, 1));
    QStringList rows;
    for (all.open(); all.next();)
        rows << all.value(1).toString();
    EXPECT_EQ(rows, (QStringList{"MATRIZ", "LOJA"}));
}

TEST_F(SchemaProcedures, HelpTextIsStoredAndRead)
{
    auto read = [&](int tag) {
        return db::callProcedure(conn(), "SP_HELP", {{"PTAG", tag}, {"PTIPO", "X"}}).value("RHELP");
    };
    EXPECT_TRUE(read(9999).isNull());
    db::callProcedure(conn(), "SP_HELP", {{"PTAG", 9999}, {"PHELP", "Ajuda da tela"}, {"PTIPO", "U"}});
    EXPECT_EQ(read(9999).toString(), "Ajuda da tela");
    EXPECT_EQ(db::callProcedure(conn(), "SP_HELP", {{"PTAG", 9999}, {"PTIPO", "X"}}).value("RTAG").toInt(), 9999);
}
