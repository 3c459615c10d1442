#include "tests/framework/login/LoginFixture.h"

#include "framework/login/LoginRules.h"
#include "framework/setup/DatabaseSetup.h"

#include <gtest/gtest.h>

namespace {

using Outcome = PasswordCheckResult::Outcome;

const char *outcomeName(Outcome o)
{
    switch (o) {
    case PasswordCheckResult::NotFound: return "NotFound";
    case PasswordCheckResult::Blocked: return "Blocked";
    case PasswordCheckResult::Accepted: return "Accepted";
    case PasswordCheckResult::MustChangePassword: return "MustChangePassword";
    case PasswordCheckResult::WrongPassword: return "WrongPassword";
    case PasswordCheckResult::WrongPasswordCounted: return "WrongPasswordCounted";
    }
    return "?";
}

} // namespace

TEST_F(LoginTest, CheckPasswordDecidesInOrder)
{
    const int ana = addUser({.login = "ana", .password = "Segredo1"});
    // A group with a password of its own is still no one to log in as.
    addUser({.login = "caixas", .password = "grupo1", .group = 0});
    const int bloq = addUser({.login = "bloq", .password = "Certa1", .forcePass = "S", .locked = "S"});
    const int temp = addUser({.login = "temp", .password = "Temp123", .forcePass = "S"});
    const int semSenha = addUser({.login = "semsenha", .forcePass = "S"});
    const int vazia = addUser({.login = "vazia", .stored = ""});
    // What the old program stored: a reversible scramble, never accepted now.
    const int antiga = addUser({.login = "antiga", .stored = "Xq9#kL"});
    const int lock3 = addUser({.login = "lock3", .password = "Certa3", .lockUser = "S", .lockCount = 3});
    const int lock0 = addUser({.login = "lock0", .password = "Certa0", .lockUser = "S", .lockCount = 0});
    // A negative count once read as "accepted" when it travelled with the result codes.
    const int lockNeg = addUser({.login = "lockneg", .password = "CertaN", .lockUser = "S", .lockCount = -4});

    struct Case
    {
        const char *login;
        const char *password;
        Outcome outcome;
        int userId;
        int lockCount;
    };
    const Case cases[] = {
        {"ninguem", "x", PasswordCheckResult::NotFound, 0, 0},
        {"caixas", "grupo1", PasswordCheckResult::NotFound, 0, 0},
        {"operadores", "", PasswordCheckResult::NotFound, 0, 0},
        {"bloq", "Certa1", PasswordCheckResult::Blocked, bloq, 0},
        {"bloq", "errada", PasswordCheckResult::Blocked, bloq, 0},
        {"ana", "Segredo1", PasswordCheckResult::Accepted, ana, 0},
        {"ana", "segredo1", PasswordCheckResult::WrongPassword, ana, 0},
        {"ana", "SEGREDO1", PasswordCheckResult::WrongPassword, ana, 0},
        {"ana", "", PasswordCheckResult::WrongPassword, ana, 0},
        {"Ana", "Segredo1", PasswordCheckResult::NotFound, 0, 0},
        {"temp", "Temp123", PasswordCheckResult::MustChangePassword, temp, 0},
        {"temp", "outra", PasswordCheckResult::WrongPassword, temp, 0},
        {"temp", "", PasswordCheckResult::WrongPassword, temp, 0},
        {"semsenha", "", PasswordCheckResult::WrongPassword, semSenha, 0},
        {"semsenha", "qualquer", PasswordCheckResult::WrongPassword, semSenha, 0},
        {"vazia", "", PasswordCheckResult::WrongPassword, vazia, 0},
        {"antiga", "Xq9#kL", PasswordCheckResult::WrongPassword, antiga, 0},
        {"lock3", "errada", PasswordCheckResult::WrongPasswordCounted, lock3, 3},
        {"lock3", "Certa3", PasswordCheckResult::Accepted, lock3, 0},
        {"lock0", "errada", PasswordCheckResult::WrongPasswordCounted, lock0, 1},
        {"lockneg", "errada", PasswordCheckResult::WrongPasswordCounted, lockNeg, 1},
        {"lockneg", "CertaN", PasswordCheckResult::Accepted, lockNeg, 0},
    };
    for (const Case &c : cases) {
        const PasswordCheckResult r = userLogin().CheckPassword(c.login, c.password);
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(c.login, c.password).toStdString());
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(c.outcome));
        EXPECT_EQ(r.UserId, c.userId);
        EXPECT_EQ(r.GroupId, c.userId ? groupId : 0);
        EXPECT_EQ(r.LockCount, c.lockCount);
        if (c.userId)
            EXPECT_EQ(r.LoginName, QString::fromUtf8(c.login));
    }
    // Reads only: nothing left open, nothing written.
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_EQ(column(lock3, "us_locked"), "N");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(LoginTest, MasterLoginIsEnteredOnlyOnceASupervisorGaveItAPassword)
{
    DatabaseSetup setup(DbFixture::scriptsDir(), {});
    const int master = addUser({.login = loginrules::MasterLogin, .stored = PasswordHash::unusable()});
    for (const char *typed : {"", "!", "super"})
        EXPECT_EQ(userLogin().CheckPassword(loginrules::MasterLogin, typed).outcome, PasswordCheckResult::WrongPassword)
            << typed;
    setup.resetPassword(dm().conn(), loginrules::MasterLogin, QStringLiteral("Mestre9"));
    const PasswordCheckResult r = userLogin().CheckPassword(loginrules::MasterLogin, "Mestre9");
    EXPECT_EQ(r.outcome, PasswordCheckResult::Accepted);
    EXPECT_EQ(r.UserId, master);
}

TEST_F(LoginTest, LocateUserByLoginOrIdKeepsTheOutputs)
{
    const int ana = addUser({.login = "ana", .password = "x", .name = "Ana Souza", .lockCount = 5});
    ASSERT_TRUE(userLogin().LocateUser(0, "ana", u'L'));
    EXPECT_EQ(userLogin().LocatedUser().value("RUS_NOME").toString(), "Ana Souza");
    EXPECT_EQ(userLogin().LocatedUser().value("RUS_LOCKCOUNT").toInt(), 5);
    ASSERT_TRUE(userLogin().LocateUser(ana, QString(), u'C'));
    EXPECT_EQ(userLogin().LocatedUser().value("RUS_LOGIN").toString(), "ana");

    // Nothing found leaves no outputs of an earlier call behind.
    EXPECT_FALSE(userLogin().LocateUser(0, "bia", u'L'));
    EXPECT_TRUE(userLogin().LocatedUser().value("RID_USUARIO").isNull());
    EXPECT_FALSE(userLogin().LocateUser(999, QString(), u'C'));
    // Texts the column cannot hold find nobody instead of failing on the server.
    EXPECT_FALSE(userLogin().LocateUser(0, QString(21, u'a'), u'L'));
    EXPECT_FALSE(userLogin().LocateUser(0, QStringLiteral("an\u0142a"), u'L'));
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST_F(LoginTest, AnAccentedTwentyCharacterLoginIsFound)
{
    const QString login = QStringLiteral("Conceição Araújo Sá");   // 19 characters
    const QString full = login + QStringLiteral("é");               // 20, 24 bytes in UTF-8
    ASSERT_EQ(full.size(), 20);
    const int id = addUser({.login = full, .password = "Pão123"});
    const PasswordCheckResult r = userLogin().CheckPassword(full, QStringLiteral("Pão123"));
    EXPECT_EQ(r.outcome, PasswordCheckResult::Accepted);
    EXPECT_EQ(r.UserId, id);
    EXPECT_EQ(r.LoginName, full);
    EXPECT_EQ(userLogin().CheckPassword(login, QStringLiteral("Pão123")).outcome, PasswordCheckResult::NotFound);
}

TEST_F(LoginTest, LockUserBlocksOnlyThatUser)
{
    const int ana = addUser({.login = "ana", .password = "x"});
    const int bia = addUser({.login = "bia", .password = "x"});
    userLogin().LockUser(bia);
    EXPECT_EQ(column(bia, "us_locked"), "S");
    EXPECT_EQ(column(ana, "us_locked"), "N");
    EXPECT_EQ(userLogin().CheckPassword("bia", "x").outcome, PasswordCheckResult::Blocked);
}

TEST_F(LoginTest, TheUserListNeverReadsThePassword)
{
    const QString sql = UserLogin::UserListSql();
    EXPECT_FALSE(sql.contains(QStringLiteral("senha"), Qt::CaseInsensitive)) << sql.toStdString();
    EXPECT_FALSE(sql.contains(u'*')) << sql.toStdString();
    db::Statement st(dm().conn(), sql);
    ASSERT_GT(st.columnCount(), 0);
    for (int i = 0; i < st.columnCount(); ++i)
        EXPECT_NE(st.column(i).field.toUpper(), QStringLiteral("US_SENHA"));
}

TEST_F(LoginTest, TheUserListIsSortedByNameAsReadersExpect)
{
    addUser({.login = "bruno", .password = "x", .name = "Bruno"});
    addUser({.login = "alv", .password = "x", .name = "Álvaro"});
    addUser({.login = "aaa", .password = "x", .name = "zélia"});
    addUser({.login = "carla", .password = "x", .name = "carla", .forcePass = "S"});
    QStringList names;
    QList<int> groups;
    for (const LoginListUser &u : userLogin().OpenUserList()) {
        names << u.Nome;
        groups << u.Grupo;
    }
    EXPECT_EQ(names, QStringList({"Álvaro", "Bruno", "carla", "OPERADORES", "zélia"}));
    EXPECT_EQ(groups, QList<int>({groupId, groupId, groupId, 0, groupId}));
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}
