// vtpelmora-db: creates, upgrades and mends the system's database from the command line.
//
//   vtpelmora-db create <banco>                   asks for company, branch, supervisor and password
//   vtpelmora-db upgrade <banco> [--copia <arquivo> | --copia-feita]
//                                                 applies the new scripts and the changed procedures,
//                                                 and writes the version; an embedded database is
//                                                 upgraded on a copy beside itself that takes its
//                                                 place whole, one on a server is backed up by the
//                                                 server (--copia) or said to be (--copia-feita)
//   vtpelmora-db reset-password <banco> <login>   new password from standard input, block cleared
//   vtpelmora-db round-cents <banco>              holds in cents the amounts of documents stored
//                                                 with sub-cent places (CentsMending.h), once
//
// <banco> is a file path (embedded) or host:path (server). Passwords are never taken from the
// command line: on a terminal they are typed without echo, otherwise read as lines from
// standard input. The server's user and password come from ISC_USER and ISC_PASSWORD.

#include "Version.h"
#include "database/CentsMending.h"
#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "framework/setup/DatabaseSetup.h"
#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

enum ExitCode { Ok = 0, Failed = 1, Usage = 2 };

void say(const QString &text) { std::cout << text.toStdString() << std::endl; }
void complain(const QString &text) { std::cerr << text.toStdString() << std::endl; }

bool interactive() { return isatty(STDIN_FILENO) == 1; }

// Turns the terminal's echo off while a password is typed.
class EchoOff
{
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
            std::cerr << std::endl;
        }
    }

private:
    termios m_saved{};
    bool m_active = false;
};

// One line of standard input without its line end; nothing at the end of input.
std::optional<QString> readLine(const QString &prompt, bool secret = false)
{
    if (interactive())
        std::cerr << prompt.toStdString() << std::flush;
    std::string line;
    bool ok;
    if (secret && interactive()) {
        EchoOff quiet;
        ok = bool(std::getline(std::cin, line));
    } else {
        ok = bool(std::getline(std::cin, line));
    }
    if (!ok)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

// A new password: typed twice on a terminal; from a pipe one line, and a second line when
// present must repeat it.
std::optional<QString> readNewPassword(const QString &prompt)
{
    const std::optional<QString> first = readLine(prompt, true);
    if (!first) {
        complain(QStringLiteral("Senha não informada."));
        return std::nullopt;
    }
    if (first->isEmpty()) {
        complain(QStringLiteral("A senha não pode ser vazia."));
        return std::nullopt;
    }
    // Told before the confirmation is asked for: the log-in dialog could never take it.
    if (const QString fault = loginrules::passwordFault(*first); !fault.isEmpty()) {
        complain(fault);
        return std::nullopt;
    }
    const std::optional<QString> again = readLine(QStringLiteral("Confirme a senha: "), true);
    if (!again && interactive()) {
        complain(QStringLiteral("Senha não confirmada."));
        return std::nullopt;
    }
    if (again && *again != *first) {
        complain(QStringLiteral("As senhas informadas não são iguais."));
        return std::nullopt;
    }
    return first;
}

db::ConnectParams connectParams(const QString &database)
{
    db::ConnectParams p;
    p.database = database;
    const QString user = qEnvironmentVariable("ISC_USER");
    if (!user.isEmpty())
        p.user = user;
    p.password = qEnvironmentVariable("ISC_PASSWORD");
    return p;
}

void printUsage()
{
    complain(QStringLiteral(
        "Uso:\n"
        "  vtpelmora-db create <banco>\n"
        "  vtpelmora-db upgrade <banco> [--copia <arquivo no servidor> | --copia-feita]\n"
        "  vtpelmora-db reset-password <banco> <login>\n"
        "  vtpelmora-db round-cents <banco>\n"
        "<banco> é o caminho do arquivo (banco embutido) ou servidor:caminho.\n"
        "As senhas são lidas da entrada padrão. O usuário e a senha do servidor Firebird\n"
        "vêm das variáveis de ambiente ISC_USER e ISC_PASSWORD."));
}

QString openFailure(const QString &database, const db::DbError &e)
{
    if (e.isDatabaseMissing())
        return QStringLiteral("O banco de dados [%1] não foi encontrado.").arg(database);
    if (e.isLoginFailed())
        return QStringLiteral("Usuário ou senha do servidor inválidos para [%1] "
                              "(veja ISC_USER e ISC_PASSWORD).").arg(database);
    if (e.isDatabaseInUse())
        return QStringLiteral("O banco de dados [%1] está em uso por outro programa.").arg(database);
    return QStringLiteral("Não foi possível abrir o banco de dados [%1]: %2").arg(database, SetupErrorCause(e));
}

DatabaseSetup makeSetup()
{
    DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds(),
                        QStringLiteral(VT_VERSION_STRING));
    setup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
    return setup;
}

int runCreate(const QString &database)
{
    FirstStartAnswers a;
    const auto ask = [](const QString &prompt, QString &into) {
        const std::optional<QString> line = readLine(prompt);
        if (!line) {
            complain(QStringLiteral("Entrada encerrada antes de todas as respostas."));
            return false;
        }
        into = line->trimmed();
        return true;
    };
    if (!ask(QStringLiteral("Nome da empresa: "), a.companyName)
        || !ask(QStringLiteral("Nome da filial (matriz): "), a.branchName)
        || !ask(QStringLiteral("Login do supervisor: "), a.supervisorLogin))
        return Failed;
    const std::optional<QString> password = readNewPassword(QStringLiteral("Senha do supervisor: "));
    if (!password)
        return Failed;
    a.supervisorPassword = *password;

    makeSetup().create(connectParams(database), a);
    say(QStringLiteral("Banco de dados criado: %1 (versão %2).").arg(database, QStringLiteral(VT_VERSION_STRING)));
    say(QStringLiteral("Empresa [%1], filial [%2], supervisor [%3].")
            .arg(a.companyName, a.branchName, a.supervisorLogin));
    return Ok;
}

// Opens a database that exists; a failure is told on the error stream.
bool openExisting(db::Connection &c, const QString &database)
{
    try {
        c.open(connectParams(database));
        return true;
    } catch (const db::DbError &e) {
        complain(openFailure(database, e));
        return false;
    }
}

int runUpgrade(const QString &database, const DatabaseSetup::UpgradeOptions &options)
{
    db::Connection c;
    if (!openExisting(c, database))
        return Failed;
    // A create that was cut left a database without users and companies: an upgrade would
    // "succeed" on it and leave it useless.
    switch (DatabaseSetup::databaseState(c)) {
    case DatabaseSetup::DatabaseState::Complete:
        break;
    case DatabaseSetup::DatabaseState::HalfMade:
        complain(QStringLiteral("O banco de dados [%1] não terminou de ser criado (não tem o login master nem "
                                "empresa): execute vtpelmora-db create %1 para terminá-lo.").arg(database));
        return Failed;
    case DatabaseSetup::DatabaseState::Foreign:
        complain(QStringLiteral("O banco de dados [%1] não é um banco de dados deste sistema; ele não será "
                                "alterado.").arg(database));
        return Failed;
    }
    const DatabaseSetup::UpgradeResult r = makeSetup().upgrade(c, options);
    if (!r.discardedCopies.isEmpty())
        say(QStringLiteral("Uma atualização anterior deste banco de dados foi interrompida antes de terminar; o "
                           "banco de dados não foi alterado por ela, e a atualização foi feita de novo. Cópia de "
                           "trabalho removida: %1").arg(r.discardedCopies.join(QStringLiteral(", "))));
    if (r.appliedScripts.isEmpty())
        say(QStringLiteral("Nenhum script novo a aplicar."));
    else
        say(QStringLiteral("Scripts aplicados: %1").arg(r.appliedScripts.join(QStringLiteral(", "))));
    if (r.appliedObjects.isEmpty())
        say(QStringLiteral("Nenhum procedimento alterado."));
    else
        say(QStringLiteral("Procedimentos, visões e gatilhos refeitos: %1").arg(r.appliedObjects.size()));
    say(QStringLiteral("Versão do banco de dados: %1 (antes: %2).")
            .arg(QStringLiteral(VT_VERSION_STRING),
                 r.previousVersion.isEmpty() ? QStringLiteral("nenhuma") : r.previousVersion));
    return Ok;
}

int runResetPassword(const QString &database, const QString &login)
{
    db::Connection c;
    if (!openExisting(c, database))
        return Failed;
    const std::optional<QString> password =
        readNewPassword(QStringLiteral("Nova senha de [%1]: ").arg(login));
    if (!password)
        return Failed;
    makeSetup().resetPassword(c, login, *password);
    say(QStringLiteral("Senha de [%1] alterada e acesso desbloqueado.").arg(login));
    return Ok;
}

// Documents stored before their amounts were held in cents: rounded once, in one transaction.
int runRoundCents(const QString &database)
{
    db::Connection c;
    if (!openExisting(c, database))
        return Failed;
    const CentsMendingResult r = MendSubCentAmounts(c);
    if (r.documents == 0) {
        say(QStringLiteral("Nenhum lançamento com valores além dos centavos."));
        return Ok;
    }
    QStringList months;
    for (const QDate &m : r.months)
        months << m.toString(QStringLiteral("MM/yyyy"));
    months.removeDuplicates();
    say(QStringLiteral("Lançamentos arredondados aos centavos: %1 (%2 linhas de impostos).").arg(r.documents).arg(r.lines));
    say(QStringLiteral("Meses a apurar novamente: %1").arg(months.join(QStringLiteral(", "))));
    return Ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printUsage();
        return Usage;
    }
    const QString command = args.first();
    try {
        if (command == QLatin1String("create") && args.size() == 2)
            return runCreate(args[1]);
        if (command == QLatin1String("upgrade") && args.size() >= 2 && args.size() <= 4) {
            DatabaseSetup::UpgradeOptions options;
            const QStringList rest = args.mid(2);
            if (rest == QStringList{QStringLiteral("--copia-feita")})
                options.serverBackupConfirmed = true;
            else if (rest.size() == 2 && rest[0] == QLatin1String("--copia") && !rest[1].isEmpty())
                options.serverBackupFile = rest[1];
            else if (!rest.isEmpty()) {
                printUsage();
                return Usage;
            }
            return runUpgrade(args[1], options);
        }
        if (command == QLatin1String("reset-password") && args.size() == 3)
            return runResetPassword(args[1], args[2]);
        if (command == QLatin1String("round-cents") && args.size() == 2)
            return runRoundCents(args[1]);
    } catch (const DatabaseSetupError &e) {
        complain(e.message());
        return Failed;
    } catch (const db::DbError &e) {
        complain(QStringLiteral("Erro do banco de dados: %1").arg(SetupErrorCause(e)));
        return Failed;
    } catch (const std::exception &e) {
        complain(QStringLiteral("Erro: %1").arg(QString::fromUtf8(e.what())));
        return Failed;
    }
    printUsage();
    return Usage;
}
