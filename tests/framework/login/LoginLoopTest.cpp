#include "tests/support/SourceTree.h"
#include "tests/framework/login/LoginFixture.h"

#include "framework/login/GatrelLibrary.h"
#include "framework/login/LoginRules.h"
#include "framework/login/NewPasswordDialog.h"
#include "framework/routines/Errors.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// One answer of the scripted log-in dialog: the texts typed, or a cancel.
struct Typed
{
    QString login;
    QString password;
    bool confirm = true;
};

class LoginLoopTest : public LoginTest
{
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        userLogin().PasswordDialog = [this](QWidget *, QString &login, QString &password) {
            shownWith << login + u'/' + password;
            if (script.isEmpty())
                return false;
            const Typed t = script.takeFirst();
            if (!t.confirm)
                return false;
            login = t.login;
            password = t.password;
            return true;
        };
        userLogin().NewPasswordPrompt = [this](QWidget *, const QString &login, const QString &temporary,
                                        QString &newPassword) {
            prompts << login + u'/' + temporary;
            if (newPasswords.isEmpty())
                return false;
            newPassword = newPasswords.takeFirst();
            return true;
        };
    }

    QList<Typed> script;
    QStringList shownWith;   // "login/password" handed to each showing of the dialog
    QStringList newPasswords;
    QStringList prompts;
};

QString attemptsLeft(int n)
{
    return FormatMessage(QString::fromUtf8(sysmsg::InvalidPasswordAttemptsLeft), {n});
}

} // namespace

TEST_F(LoginLoopTest, TheRightPasswordLogsInAndTellsTheContext)
{
    addUser({.login = "bia", .password = "outra"});
    const int ana = addUser({.login = "ana", .password = "Segredo1"});
    sysControl->Login = QStringLiteral("bia");
    script = {{"ana", "errada"}, {"ana", "Segredo1"}};
    EXPECT_TRUE(userLogin().Login(nullptr));
    EXPECT_EQ(sysControl->UserId, ana);
    EXPECT_EQ(sysControl->UserGroup, groupId);
    EXPECT_EQ(sysControl->Login, "ana");
    EXPECT_EQ(sysControl->UserLogin, "ana");
    // The last log-in's name is offered first; after a refusal the typed texts come back.
    EXPECT_EQ(shownWith, QStringList({"bia/", "ana/errada"}));
    EXPECT_EQ(errorsShown(), QStringList({"Senha inválida !"}));
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_FALSE(GatrelLoaded());
}

TEST_F(LoginLoopTest, CancelEndsWithoutAUser)
{
    addUser({.login = "ana", .password = "Segredo1"});
    sysControl->UserId = 0;
    sysControl->UserGroup = 0;
    script = {{"ana", "errada"}, {{}, {}, false}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    // Refused attempts leave no user behind for rights to be built on.
    EXPECT_EQ(sysControl->UserId, 0);
    EXPECT_EQ(sysControl->UserGroup, 0);
    EXPECT_EQ(sysControl->UserLogin, "");
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST_F(LoginLoopTest, EachRefusalHasItsMessage)
{
    addUser({.login = "ana", .password = "Segredo1"});
    addUser({.login = "bloq", .password = "Certa1", .locked = "S"});
    script = {{"ana", "segredo1"}, {"bloq", "Certa1"}, {"ninguem", "x"}, {"operadores", ""}, {{}, {}, false}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    EXPECT_EQ(errorsShown(), QStringList({"Senha inválida !", "O Acesso do usuário [bloq] está bloqueado !",
                                          "Usuário [ninguem] não encontrado", "Usuário [operadores] não encontrado"}));
    EXPECT_EQ(boxes.beeps.size(), 4);
}

TEST_F(LoginLoopTest, ThreeWrongPasswordsUnderACountOfThreeBlockTheUser)
{
    const int id = addUser({.login = "lock3", .password = "Certa3", .lockUser = "S", .lockCount = 3});
    script = {{"lock3", "a"}, {"lock3", "b"}, {"lock3", "c"}, {"lock3", "Certa3"}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    EXPECT_EQ(errorsShown(), QStringList({attemptsLeft(2), attemptsLeft(1)}));
    EXPECT_EQ(script.size(), 1);   // the dialog is not shown again
    // Committed: read on another connection.
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_EQ(column(id, "us_locked"), "S");
    EXPECT_EQ(column(id, "us_lockcount"), "3");
    EXPECT_EQ(sysControl->UserId, 0);

    // Blocked now, also for the right password.
    boxes.shown.clear();
    script = {{"lock3", "Certa3"}, {{}, {}, false}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    EXPECT_EQ(errorsShown(), QStringList({"O Acesso do usuário [lock3] está bloqueado !"}));
}

TEST_F(LoginLoopTest, ACountOfZeroOrBelowBlocksAtTheFirstWrongPassword)
{
    for (int count : {0, 1, -4}) {
        const QString login = QStringLiteral("lock%1").arg(count + 10);
        const int id = addUser({.login = login, .password = "Certa", .lockUser = "S", .lockCount = count});
        boxes.shown.clear();
        script = {{login, "errada"}, {login, "Certa"}};
        EXPECT_FALSE(userLogin().Login(nullptr)) << count;
        EXPECT_TRUE(boxes.shown.isEmpty()) << count;
        EXPECT_EQ(column(id, "us_locked"), "S") << count;
    }
}

TEST_F(LoginLoopTest, EachLoginNameCountsItsOwnAttempts)
{
    const int a = addUser({.login = "ana", .password = "A1", .lockUser = "S", .lockCount = 3});
    const int b = addUser({.login = "bia", .password = "B1", .lockUser = "S", .lockCount = 2});
    script = {{"ana", "x"}, {"bia", "x"}, {"ana", "x"}, {"bia", "B1"}};
    EXPECT_TRUE(userLogin().Login(nullptr));
    EXPECT_EQ(errorsShown(), QStringList({attemptsLeft(2), attemptsLeft(1), attemptsLeft(1)}));
    EXPECT_EQ(sysControl->UserId, b);
    EXPECT_EQ(column(a, "us_locked"), "N");

    boxes.shown.clear();
    script = {{"bia", "x"}, {"ana", "x"}, {"ana", "x"}, {"ana", "x"}};
    EXPECT_FALSE(userLogin().Login(nullptr));   // a new log-in starts every count afresh
    EXPECT_EQ(errorsShown(), QStringList({attemptsLeft(1), attemptsLeft(2), attemptsLeft(1)}));
    EXPECT_EQ(column(a, "us_locked"), "S");
    EXPECT_EQ(column(b, "us_locked"), "N");
}

TEST_F(LoginLoopTest, ATemporaryPasswordMustBeReplacedAtLogIn)
{
    const int id = addUser({.login = "temp", .password = "Temp123", .forcePass = "S"});
    const QString before = column(id, "us_senha");

    // Giving up the new password gives up the log-in; nothing changes.
    script = {{"temp", "Temp123"}, {{}, {}, false}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    EXPECT_EQ(prompts, QStringList({"temp/Temp123"}));
    EXPECT_EQ(column(id, "us_forcepass"), "S");
    EXPECT_EQ(column(id, "us_senha"), before);
    EXPECT_EQ(sysControl->UserId, 0);

    script = {{"temp", "Temp123"}};
    newPasswords = {QStringLiteral("Nova#1")};
    EXPECT_TRUE(userLogin().Login(nullptr));
    EXPECT_EQ(sysControl->UserId, id);
    const QString stored = column(id, "us_senha");
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("Nova#1")));
    EXPECT_FALSE(PasswordHash::verify(stored, QStringLiteral("Temp123")));
    EXPECT_EQ(column(id, "us_forcepass"), "N");
    EXPECT_NE(column(id, "us_lastpass"), "<null>");

    // From now on the temporary password is wrong and the new one is an ordinary one.
    EXPECT_EQ(userLogin().CheckPassword("temp", "Temp123").outcome, PasswordCheckResult::WrongPassword);
    EXPECT_EQ(userLogin().CheckPassword("temp", "Nova#1").outcome, PasswordCheckResult::Accepted);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(LoginLoopTest, BadInputIsAnsweredAndWritesNothing)
{
    addUser({.login = "ana", .password = "Segredo1"});
    const int gone = addUser({.login = "saiu", .password = "Saiu1"});
    db::Statement(dm().conn(), QStringLiteral("delete from usuario where id_usuario = %1").arg(gone)).execute();
    const QStringList before = usersTable();

    const QString longText(200, u'x');
    script = {{"", ""},
              {longText, "x"},
              {"ana", longText},
              {"joão", "pão"},
              {"saiu", "Saiu1"},
              {QStringLiteral("an\u0142a"), "x"},
              {{}, {}, false}};
    EXPECT_FALSE(userLogin().Login(nullptr));
    EXPECT_EQ(errorsShown(), QStringList({"Usuário [] não encontrado", "Usuário [" + longText + "] não encontrado",
                                          "Senha inválida !", "Usuário [joão] não encontrado",
                                          "Usuário [saiu] não encontrado",
                                          QStringLiteral("Usuário [an\u0142a] não encontrado")}));
    EXPECT_EQ(usersTable(), before);
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST_F(LoginLoopTest, AFailureOfTheDialogIsPassedOnAndEndsTheWork)
{
    addUser({.login = "ana", .password = "Segredo1"});
    userLogin().PasswordDialog = [](QWidget *, QString &, QString &) -> bool { RaiseSysError("falhou"); };
    EXPECT_THROW(userLogin().Login(nullptr), SysError);
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST(NewPassword, FaultsOfANewPassword)
{
    struct Case
    {
        QString next;
        QString confirmation;
        QString fault;
    };
    const Case cases[] = {
        {"", "", "Informe a nova senha."},
        {"abcdefghijk", "abcdefghijk", "A senha deve ter no máximo 10 caracteres."},
        {QStringLiteral("a\u0142"), QStringLiteral("a\u0142"), QStringLiteral("O caractere \"\u0142\" não é aceito na senha.")},
        {"Nova1", "nova1", "As senhas digitadas não conferem."},
        {"Temp123", "Temp123", "A nova senha deve ser diferente da senha provisória."},
        {"Pão€1", "Pão€1", ""},
        {"abcdefghij", "abcdefghij", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loginrules::newPasswordFault(c.next, c.confirmation, "Temp123"), c.fault) << c.next.toStdString();
}

TEST(NewPassword, TheDialogAsksTwiceAndStaysUntilThePasswordCanBeTaken)
{
    QString chosen;
    QString firstError;
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<NewPasswordDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Troca de Senha");
        EXPECT_EQ(dlg->editNewPassword->maxLength(), 10);
        EXPECT_EQ(dlg->editNewPassword->echoMode(), QLineEdit::Password);
        dlg->editNewPassword->setText("Nova1");
        dlg->editConfirmation->setText("Nova2");
        dlg->findChild<QPushButton *>("btnOk")->click();
        firstError = dlg->lblErro->text();
        stayedOpen = dlg->isVisible();
        dlg->editNewPassword->setText("Nova1");
        dlg->editConfirmation->setText("Nova1");
        EXPECT_TRUE(SaveScreenshot(dlg, QStringLiteral("new_password.png")));
        dlg->findChild<QPushButton *>("btnOk")->click();
    });
    QDir().mkpath(BuildPath("/screenshots"));
    EXPECT_TRUE(NewPasswordDialog::ask(nullptr, "temp", "Temp123", chosen));
    EXPECT_EQ(firstError, "As senhas digitadas não conferem.");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(chosen, "Nova1");

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton *>("btnCancelar")->click(); });
    chosen.clear();
    EXPECT_FALSE(NewPasswordDialog::ask(nullptr, "temp", "Temp123", chosen));
    EXPECT_TRUE(chosen.isEmpty());
}

TEST(AboutBox, AProgramFileWithoutVersionInformationFailsTheCall)
{
    // This test program carries no version information of its own.
    LoadGatrel();
    try {
        GatrelDisplayAbout("Pelmora", "2.5.1.4.05");
        ADD_FAILURE() << "no error";
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), "Can't get file version information for " + QCoreApplication::applicationFilePath());
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    FreeGatrel();
}
