/*
 * Creates a new database for the first start and upgrades an existing one to the schema and
 * version this program carries. create() validates the answers, builds the file (locally under a
 * hidden partial name), applies the schema scripts, writes the first rows in one transaction
 * through populate(), and only then links the file to the user's name, removing or dropping what
 * it made if any step fails. upgrade() applies pending scripts in place on a server, or when
 * nothing is pending, through applyUpgrade(); an embedded database with pending scripts is instead
 * upgraded on a closed copy, validated, and renamed over the original. All of these share the
 * scripts folder, the access ids granted to the supervisor and master logins, the version written
 * to VTNVERSIONDB, and the optional cut and new-company hooks.
 */
#include "framework/setup/DatabaseSetup.h"

#include "Version.h"
#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/routines/SystemErrors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStorageInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

// Lengths of the columns the answers go into.
constexpr int CompanyNameLength = 60;
constexpr int BranchNameLength = 60;

// Each call reads the clock again, so the several timestamps written by populate() can differ
// slightly from one another.
db::Value dbNow()
{
    return db::Value(QDateTime::currentDateTime());
}

// Maps the installer's kind of step to a Portuguese progress line; any kind not listed here, an
// empty one included, yields the closing "structure created" line.
QString schemaStep(const QString &kind, const QString &name)
{
    if (kind == u"SCRIPT")
        return QStringLiteral("Criando as tabelas (%1)...").arg(name);
    if (kind == u"PROCEDURE")
        return QStringLiteral("Criando o procedimento %1...").arg(name);
    if (kind == u"VIEW")
        return QStringLiteral("Criando a visão %1...").arg(name);
    if (kind == u"TRIGGER")
        return QStringLiteral("Criando o gatilho %1...").arg(name);
    return QStringLiteral("Estrutura do banco de dados criada.");
}

// The system errors that mean the disk (or what this user may write on it) is full.
constexpr int DiskFullErrors[] = {ENOSPC, EDQUOT, EFBIG};
// True only for the codes in DiskFullErrors; copyClosedDatabase() uses it to choose the no-space
// message over the generic one.
bool diskFull(int err)
{
    return std::find(std::begin(DiskFullErrors), std::end(DiskFullErrors), err) != std::end(DiskFullErrors);
}

// Puts what the file system holds of a local file on the disk.
void flushFile(const QString &path)
{
    // Also called with a folder's path after link() or rename(), so the new name written into that
    // folder reaches the disk too. A path that cannot be opened is skipped, which makes the flush
    // best effort and never a cause of failure.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// An empty programVersion falls back to the built-in version string, so m_version is never empty;
// it is what writeVersion() stores and what upgrade() compares with the stored one.
DatabaseSetup::DatabaseSetup(QString scriptsDir, QList<int> accessIds, QString programVersion)
    : m_scriptsDir(std::move(scriptsDir)),
      m_accessIds(std::move(accessIds)),
      m_version(programVersion.isEmpty() ? QStringLiteral(VT_VERSION_STRING) : std::move(programVersion))
{
}

// Checks run in a fixed order and only the first fault is returned; an empty result means every
// answer passed. The responsible name is not checked here, because populate() trims it and cuts it
// to fit.
QString DatabaseSetup::validate(const FirstStartAnswers &a)
{
    QString fault = loginrules::textFault(a.companyName, QStringLiteral("o nome da empresa"), CompanyNameLength);
    if (fault.isEmpty())
        fault = loginrules::textFault(a.branchName, QStringLiteral("o nome da filial (matriz)"), BranchNameLength);
    if (fault.isEmpty())
        fault = loginrules::loginFault(a.supervisorLogin, QStringLiteral("o login do supervisor"));
    // An empty password gets its own message before passwordFault() judges the password's content.
    if (fault.isEmpty() && a.supervisorPassword.isEmpty())
        fault = QStringLiteral("Informe a senha do supervisor.");
    if (fault.isEmpty())
        fault = loginrules::passwordFault(a.supervisorPassword);
    return fault;
}

// Examples: "srv:/data/x.fdb" and "srv/3050:/data/x.fdb" name a server; "/data/x.fdb", "./x.fdb"
// and "x.fdb" (no colon) are local.
bool DatabaseSetup::isServerDatabase(const QString &database)
{
    // "host:path" and "host/port:path" name a server; a local path never starts with a host.
    return database.contains(QLatin1Char(':')) && !database.startsWith(QLatin1Char('/'))
        && !database.startsWith(QLatin1Char('.'));
}

// Progress totals stay 0 until the installer reports its count, so a listener can show
// indeterminate progress until then. Example with 10 schema steps: the file is step 0, the schema
// steps are reported as 1 + done, the first rows are 11, the forced writes 12, and the end 13 of
// 13.
void DatabaseSetup::create(const db::ConnectParams &params, const FirstStartAnswers &answers,
                           const db::CreateOptions &options, const SetupProgress &progress)
{
    // Steps besides the schema's: the file, the first rows, the forced writes.
    constexpr int OwnSteps = 3;
    // Captured by reference in tell, so each report made after the installer's first callback
    // carries the real total.
    int schemaSteps = 0;
    const auto tell = [&](const QString &step, int done) {
        if (progress)
            progress(step, done, schemaSteps ? schemaSteps + OwnSteps : 0);
    };
    const QString fault = validate(answers);
    if (!fault.isEmpty())
        throw DatabaseSetupError(fault);
    // Both the answers and the scripts are checked before anything touches the disk or the server,
    // so these faults leave nothing behind.
    if (!QDir(m_scriptsDir).exists() || db::SchemaInstaller::scriptFiles(m_scriptsDir).isEmpty())
        throw DatabaseSetupError(
            QStringLiteral("Os scripts do banco de dados não foram encontrados em [%1].").arg(m_scriptsDir));

    const bool local = !isServerDatabase(params.database);
    // A local database is made apart, under a hidden name in its folder, and takes its own name
    // only when whole: a failed create (a full disk among the causes) leaves nothing under the
    // user's name, and whatever it left apart is removed.
    db::ConnectParams made = params;
    QString finalPath;
    if (local) {
        const QFileInfo file(params.database);
        // An existing file is never replaced. If it opens and is HalfMade, the message tells the
        // user to remove it; a file that is complete, foreign or cannot be opened gets the plain
        // "already exists" message.
        if (file.exists()) {
            db::Connection there;
            if (openIfThere(there, params) && databaseState(there) == DatabaseState::HalfMade)
                throw DatabaseSetupError(
                    QStringLiteral("O banco de dados [%1] não terminou de ser criado (não tem o login master "
                                   "nem empresa): remova o arquivo [%1] e crie o banco de dados novamente.")
                        .arg(params.database));
            throw DatabaseSetupError(
                QStringLiteral("O banco de dados [%1] já existe; ele não será substituído.")
                    .arg(params.database));
        }
        // mkpath() also succeeds when the folder already exists, and creates any missing parents.
        if (!QDir().mkpath(file.absolutePath()))
            throw DatabaseSetupError(
                QStringLiteral("Não foi possível criar a pasta [%1].").arg(file.absolutePath()));
        finalPath = file.absoluteFilePath();
        // Example: "/data/x.fdb" is built as "/data/.x.fdb.criando" in the same folder, so the
        // later link() stays on one file system.
        made.database = partialDatabasePath(finalPath);
        QFile::remove(made.database);   // a leftover of a run that was killed
    }
    auto removeMade = [&] {
        if (local)
            QFile::remove(made.database);
    };

    tell(QStringLiteral("Criando o arquivo do banco de dados..."), 0);
    // The database is built without forced writes for speed; they are switched on only at the end,
    // and only if the caller's options ask for them.
    db::CreateOptions fast = options;
    fast.forcedWrites = false;
    db::Connection c;
    // On a local failure, removeMade() deletes the partial file and openIfThere() is never tried,
    // so c is closed and the cause is reported. On a server, c is reopened on the existing
    // database: Complete or Foreign is refused, while HalfMade falls through with c open, and the
    // installer below finishes it.
    try {
        c.create(made, fast);
    } catch (const db::DbError &e) {
        c.close();
        removeMade();
        // On a server, a create that was cut left its database there: one this system began
        // and did not finish is finished now; any other is left alone.
        if (!local && openIfThere(c, made) && databaseState(c) != DatabaseState::HalfMade) {
            c.close();
            throw DatabaseSetupError(
                QStringLiteral("O banco de dados [%1] já existe no servidor; ele não será substituído.")
                    .arg(params.database));
        }
        if (!c.isOpen())
            throw DatabaseSetupError(QStringLiteral("Não foi possível criar o banco de dados [%1]: %2.")
                                         .arg(params.database, SetupErrorCause(e)));
        tell(QStringLiteral("Terminando o banco de dados começado antes..."), 0);
    }

    try {
        db::SchemaInstaller installer(c);
        // The installer's total is recorded before each report, and its done count is shifted by
        // one past the file-creation step.
        installer.setProgress([&](const QString &kind, const QString &name, int done, int total) {
            schemaSteps = total;
            tell(schemaStep(kind, name), 1 + done);
        });
        installer.apply(m_scriptsDir);
        // The procedure cache is cleared after the schema changed, before populate() calls the
        // procedures the scripts created.
        c.clearProcedureCache();
        tell(QStringLiteral("Gravando a empresa, a matriz e o supervisor..."), 1 + schemaSteps);
        populate(c, answers);
        // The connection is closed before forced writes are set through the params and before the
        // file is moved, so nothing holds the partial file open at those points.
        c.close();
        if (options.forcedWrites) {
            tell(QStringLiteral("Gravando o banco de dados no disco..."), 2 + schemaSteps);
            c.setForcedWrites(made, true);
        }
        // Order matters: the partial file is flushed, linked to the final name, and then the
        // folder is flushed so the new name survives a crash.
        if (local) {
            flushFile(made.database);
            putInPlace(made.database, finalPath);
            flushFile(QFileInfo(finalPath).absolutePath());
        }
        tell(QStringLiteral("Banco de dados criado."), OwnSteps + schemaSteps);
    } catch (const std::exception &e) {
        // Leave nothing half-made behind: a retry must find no database there (one that a kill
        // leaves on a server is finished by the next create).
        try {
            // A rollback comes before the drop, since an open transaction would stand in the way.
            // If either one throws, the connection is only closed; on a server the database may
            // then stay, and a later create finds it HalfMade and finishes it.
            if (c.isOpen()) {
                if (c.inTransaction())
                    c.rollback();
                c.dropDatabase();
            }
        } catch (...) {
            c.close();
        }
        removeMade();
        // Only engine errors are rewritten with SetupErrorCause(); any other exception, such as a
        // fault found by populate() or putInPlace(), is rethrown unchanged.
        if (const auto *dbe = dynamic_cast<const db::DbError *>(&e))
            throw DatabaseSetupError(QStringLiteral("Não foi possível criar o banco de dados [%1]: %2.")
                                         .arg(params.database, SetupErrorCause(*dbe)));
        throw;
    }
}

// Returns true with c open, or false with c closed after an engine error; exceptions of any other
// type pass through.
bool DatabaseSetup::openIfThere(db::Connection &c, const db::ConnectParams &params)
{
    try {
        c.open(params);
        return true;
    } catch (const db::DbError &) {
        c.close();
        return false;
    }
}

// Complete when the master login or any company row exists. Otherwise HalfMade when the database
// has no user tables yet, or has the installer's record table; anything else is Foreign. Each
// table's existence is checked before it is counted, so a missing table never makes a query fail.
DatabaseSetup::DatabaseState DatabaseSetup::databaseState(db::Connection &c)
{
    // The default argument is a null QString, so queries without a parameter bind nothing; a query
    // that returns no row counts as 0.
    const auto count = [&c](const QString &sql, const QString &arg = {}) {
        db::Statement q(c, sql);
        if (!arg.isNull())
            q.bind(0, arg);
        q.open();
        const int n = q.next() ? q.value(0).toInt() : 0;
        q.close();
        return n;
    };
    const auto table = [&](const char *name) {
        return count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                     QString::fromLatin1(name)) > 0;
    };
    const bool users = table("USUARIO"), companies = table("EMPRESA");
    if ((users && count(QStringLiteral("SELECT COUNT(*) FROM USUARIO WHERE US_LOGIN = ?"),
                        QString::fromLatin1(loginrules::MasterLogin)) > 0)
        || (companies && count(QStringLiteral("SELECT COUNT(*) FROM EMPRESA")) > 0))
        return DatabaseState::Complete;
    // Ours when it holds nothing yet, or when the installer's record of its scripts is there.
    const int own = count(QStringLiteral(
        "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    // The || is evaluated before ?:, so either condition alone gives HalfMade.
    return own == 0 || table(db::SchemaInstaller::TableName) ? DatabaseState::HalfMade : DatabaseState::Foreign;
}

// Checks are tried in order: missing file, failed login, database in use, network failure, a
// disk-full text in the message, an I/O error, a block-write failure, and finally the engine's own
// words. The first match decides the message.
QString SetupErrorCause(const db::DbError &e)
{
    // The engine's codes for a network failure and for a file it could not read or write.
    constexpr long NetworkError = 335544721;
    constexpr long IoError = 335544344;
    if (e.isDatabaseMissing())
        return QStringLiteral("o arquivo ou a pasta do banco de dados não existe");
    if (e.isLoginFailed())
        return QStringLiteral("usuário ou senha do servidor inválidos (veja ISC_USER e ISC_PASSWORD)");
    if (e.isDatabaseInUse())
        return QStringLiteral("o banco de dados está em uso por outro programa");
    if (e.hasGdsCode(NetworkError))
        return QStringLiteral("o servidor de banco de dados não respondeu (ele não está em execução ou não "
                              "pode ser alcançado)");
    // The engine's own words, one part a line, without the dashes it puts before its details.
    QStringList parts;
    // Example: "unsuccessful metadata update\n-Failure to write block" gives the parts
    // "unsuccessful metadata update" and "Failure to write block", which are joined into the
    // detail with "; ".
    for (QString part : e.message().split(QRegularExpression(QStringLiteral("[;\n]")))) {
        part = part.trimmed();
        while (part.startsWith(QLatin1Char('-')))
            part.remove(0, 1);
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    }
    const QString detail = parts.join(QStringLiteral("; "));
    // A full disk (or a file that may grow no more): the engine tells it as a block it could
    // not write, or a write that failed, with the system's reason after.
    for (const int full : DiskFullErrors) {
        // The system's text for each disk-full code is searched for in every part. The first code
        // found wins, and SystemErrorText() supplies the wording shown to the user.
        const QString english = QString::fromLocal8Bit(std::strerror(full));
        for (const QString &part : parts) {
            if (part.contains(english))
                return QStringLiteral("não há espaço livre no disco para o banco de dados (%1; detalhe do "
                                      "Firebird: %2)").arg(SystemErrorText(full), detail);
        }
    }
    // PortugueseErrorText() returns a part unchanged when it has no translation, so only
    // translated parts count; when several are translated, the last one is kept.
    if (e.hasGdsCode(IoError)) {
        // The system's reason, in Portuguese, says it all (a folder missing, access denied).
        QString os;
        for (const QString &part : parts) {
            const QString pt = PortugueseErrorText(part);
            if (pt != part)
                os = pt;
        }
        return os.isEmpty() ? QStringLiteral("erro de leitura ou gravação do arquivo do banco de dados (detalhe do "
                                             "Firebird: %1)").arg(detail)
                            : QStringLiteral("erro de leitura ou gravação do arquivo do banco de dados: %1").arg(os);
    }
    if (detail.contains(QLatin1String("Failure to write block")))
        return QStringLiteral("erro de gravação do arquivo do banco de dados (detalhe do Firebird: %1)").arg(detail);
    return QStringLiteral("o Firebird recusou a operação (detalhe: %1)").arg(detail);
}

// Example: "/data/x.fdb" gives "/data/.x.fdb.criando"; the leading dot hides the file while it is
// incomplete.
QString DatabaseSetup::partialDatabasePath(const QString &finalPath)
{
    const QFileInfo file(finalPath);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".criando");
}

// After link() succeeds, both names point to the same file, and unlink() drops the hidden one.
// EEXIST gets the same message as create()'s own existence check.
void DatabaseSetup::putInPlace(const QString &made, const QString &finalPath)
{
    // link() never replaces: a file another program put under the name meanwhile stays, and
    // this create fails instead.
    const QByteArray from = QFile::encodeName(made), to = QFile::encodeName(finalPath);
    if (::link(from.constData(), to.constData()) != 0) {
        const int err = errno;
        throw DatabaseSetupError(err == EEXIST
                                     ? QStringLiteral("O banco de dados [%1] já existe; ele não será substituído.")
                                           .arg(finalPath)
                                     : QStringLiteral("Não foi possível gravar o banco de dados [%1]: %2")
                                           .arg(finalPath, QString::fromLocal8Bit(std::strerror(err))));
    }
    ::unlink(from.constData());
}

// The answers are validated again here, so bad answers never reach the database whatever the
// caller. Rows are written in dependency order: the group before the users that belong to it, the
// supervisor before the master that records it as updater, and the company before its branch and
// the access rows.
void DatabaseSetup::populate(db::Connection &c, const FirstStartAnswers &answers)
{
    const QString fault = validate(answers);
    if (!fault.isEmpty())
        throw DatabaseSetupError(fault);

    // The commit is the last statement, so an exception anywhere above it skips the commit.
    db::TransactionScope tr(c);
    writeVersion(c, m_version);

    // Users belong to a group (a row with no group is a group and cannot log in).
    const int groupId = db::callProcedure(c, QStringLiteral("SP_INSERT_USUARIO"),
                                          {{"PUS_LOGIN", loginrules::SupervisorGroupLogin},
                                           {"PUS_NOME", "SUPERVISORES"},
                                           {"PUS_SUPER", "S"},
                                           {"PDT_UPDATE", dbNow()}})
                            .value("RID_USUARIO")
                            .toInt32();

    // Only the hash is stored; PUS_CHANGEPASS "S" marks the supervisor's password to be changed.
    const QString hash = PasswordHash::hash(answers.supervisorPassword);
    const int supervisorId = db::callProcedure(c, QStringLiteral("SP_INSERT_USUARIO"),
                                               {{"PUS_LOGIN", answers.supervisorLogin.trimmed()},
                                                // The log-in list shows users by name: the login
                                                // typed is the one the supervisor knows.
                                                {"PUS_NOME", answers.supervisorLogin.trimmed()},
                                                {"PUS_SENHA", hash},
                                                {"PUS_SUPER", "S"},
                                                {"PUS_CHANGEPASS", "S"},
                                                {"PUS_LASTPASS", dbNow()},
                                                {"PUS_GRUPO", groupId},
                                                {"PDT_UPDATE", dbNow()}})
                                 .value("RID_USUARIO")
                                 .toInt32();

    // Nobody can enter the master login until a supervisor gives it a password.
    const int masterId = db::callProcedure(c, QStringLiteral("SP_INSERT_USUARIO"),
                                           {{"PUS_LOGIN", loginrules::MasterLogin},
                                            {"PUS_NOME", "MASTER"},
                                            {"PUS_SENHA", PasswordHash::unusable()},
                                            {"PUS_SUPER", "S"},
                                            {"PUS_GRUPO", groupId},
                                            {"PID_USUARIO_UPDATE", supervisorId},
                                            {"PDT_UPDATE", dbNow()}})
                             .value("RID_USUARIO")
                             .toInt32();

    // The trimmed company name fills both the legal name and the trade name.
    const QString company = answers.companyName.trimmed();
    const int companyId = db::callProcedure(c, QStringLiteral("SP_INSERT_EMPRESA"),
                                            {{"PEM_NOMERAZAO", company},
                                             {"PEM_FANTASIA", company},
                                             {"PID_USUARIO", supervisorId},
                                             {"PDT_UPDATE", dbNow()}})
                              .value("RID_EMPRESA")
                              .toInt32();

    // The head office is valid from January of this year, so the whole current year can be
    // worked on; the companies register adjusts the opening date later.
    const QDate validFrom(QDate::currentDate().year(), 1, 1);
    // A blank responsible falls back to the supervisor login, and the result is trimmed and cut to
    // 60 characters. Example: responsible "  " with login " admin " gives "admin".
    const QString responsible =
        (answers.responsible.trimmed().isEmpty() ? answers.supervisorLogin : answers.responsible).trimmed().left(60);
    const int branchId = db::callProcedure(c, QStringLiteral("SP_INSERT_FILIAL"),
                                           {{"PID_EMPRESA", companyId},
                                            {"PFL_EXERCICIO", validFrom},
                                            {"PFL_EXERCICIO_ABERTURA", validFrom},
                                            {"PFL_NOME", answers.branchName.trimmed()},
                                            {"PFL_MATRIZ", "S"},
                                            {"PFL_RESPONSAVEL", responsible},
                                            {"PFL_CONTATO", responsible},
                                            // A document whose typed accounting value passes its
                                            // ICMS lines (a purchase with IPI) keeps it: the
                                            // difference goes into the lines' other amount.
                                            {"PPAR_DIFERENCA_CONTABIL", "E"},
                                            {"PFL_SITUACAO", "0"},
                                            {"PID_USUARIO", supervisorId},
                                            {"PDT_UPDATE", dbNow()}})
                             .value("RID_FILIAL")
                             .toInt32();

    // This gives the supervisor browse access to the new company and head office.
    db::callProcedure(c, QStringLiteral("SP_EMP_ACESSO"),
                      {{"PID_EMPRESA", companyId},
                       {"PID_FILIAL", branchId},
                       {"PID_USUARIO", supervisorId},
                       {"PAC_BROWSE", "S"}});
    // The hook runs inside the same transaction, before the commit, and receives the new ids and
    // the year the branch is valid from.
    if (m_newCompany)
        m_newCompany(c, {companyId, branchId, validFrom.year(), supervisorId});

    // Both the supervisor and the master receive every right in m_accessIds; an empty list grants
    // nothing.
    grantAll(c, supervisorId, m_accessIds);
    grantAll(c, masterId, m_accessIds);
    tr.commit();
}

// One procedure call is reused for every id; clear() runs before each one, so no parameter carries
// over. Each id gets all five rights set to "S".
void DatabaseSetup::grantAll(db::Connection &c, int userId, const QList<int> &accessIds)
{
    db::ProcedureCall grant(c, QStringLiteral("SP_USER_ACESSO"));
    for (int accessId : accessIds) {
        grant.clear();
        grant.set(QStringLiteral("PID_USUARIO"), userId);
        grant.set(QStringLiteral("PID_ACESSO"), accessId);
        for (const char *right : {"PAC_PARTIAL", "PAC_BROWSE", "PAC_INSERT", "PAC_EDIT", "PAC_DELETE"})
            grant.set(QString::fromLatin1(right), "S");
        grant.execute();
    }
}

// Example: "/data/x.fdb", "2.1" and "2.2 beta" give "/data/.x.fdb.atualizacao-2.1-para-2.2_beta".
// Non-ASCII characters become "_", and an empty version becomes "sem-versao". The copy stays in
// the database's own folder, so rename() can replace the file.
QString DatabaseSetup::workCopyPath(const QString &databasePath, const QString &fromVersion, const QString &toVersion)
{
    // Only letters, digits, dots and dashes of a version go into a file name.
    const auto part = [](const QString &version) {
        QString out;
        for (const QChar ch : version.trimmed())
            out += (ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'.' || ch == u'-')) ? ch : QChar(u'_');
        return out.isEmpty() ? QStringLiteral("sem-versao") : out;
    };
    const QFileInfo file(databasePath);
    return QStringLiteral("%1/.%2.atualizacao-%3-para-%4")
        .arg(file.absolutePath(), file.fileName(), part(fromVersion), part(toVersion));
}

// Matches any from/to versions, so copies left by earlier cut runs are found whatever versions
// those runs targeted.
QStringList DatabaseSetup::workCopiesOf(const QString &databasePath)
{
    const QFileInfo file(databasePath);
    const QString prefix = QStringLiteral(".%1.atualizacao-").arg(file.fileName());
    QStringList out;
    // QDir::Hidden is needed because every work copy's name starts with a dot.
    const QStringList names = QDir(file.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.startsWith(prefix))
            out.append(file.absolutePath() + QLatin1Char('/') + name);
    }
    return out;
}

namespace {

// Copies a closed database file to the copy an upgrade works on, with the file's permissions and,
// where this user may give them, its owner and group. The system's reason of a failure is kept:
// Qt's copy said only "Failure to write block" on a full disk.
void copyClosedDatabase(const QString &database, const QString &copy)
{
    // Both lambdas only build the error; the caller throws it.
    const auto refuse = [&](const QString &cause) {
        return DatabaseSetupError(QStringLiteral(
            "Não foi possível copiar o banco de dados [%1] para [%2] para atualizá-lo: %3. "
            "Nada foi alterado no banco de dados.").arg(database, copy, cause));
    };
    const auto noSpace = [&](const QString &why) {
        return DatabaseSetupError(QStringLiteral(
            "Não há espaço livre no disco para atualizar o banco de dados [%1]: a atualização trabalha numa "
            "cópia dele, [%2], que precisa de %3 MB na pasta [%4] (%5). Libere espaço no disco e execute a "
            "atualização de novo. Nada foi alterado no banco de dados.")
            .arg(database, copy).arg((QFileInfo(database).size() >> 20) + 1).arg(QFileInfo(copy).absolutePath(), why));
    };
    // The check fails early only when the free space is known and smaller than the file. An
    // invalid or negative reading skips it, and a full disk is then caught by the write errors
    // below. The MB shown in noSpace is size >> 20 plus 1, so a 314572800-byte file asks for 301
    // MB.
    const QStorageInfo disk(QFileInfo(copy).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < QFileInfo(database).size())
        throw noSpace(QStringLiteral("há %1 MB livres").arg(disk.bytesAvailable() >> 20));

    // A leftover copy is removed first because O_EXCL below refuses an existing file.
    QFile::remove(copy);
    const int from = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (from < 0 || ::fstat(from, &st) != 0) {
        const int err = errno;
        if (from >= 0)
            ::close(from);
        throw refuse(SystemErrorText(err));
    }
    const int to = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          st.st_mode & 0777);
    if (to < 0) {
        const int err = errno;
        ::close(from);
        throw refuse(SystemErrorText(err));
    }
    int err = 0;
    // The copy moves 1 MiB per read. EINTR is retried, a read of 0 ends the copy, and a negative
    // read stops it with errno.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        // The inner loop keeps writing until the whole chunk is written, so short writes are
        // resumed; EINTR is retried, and any other error stops both loops.
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
        if (err != 0)
            break;
    }
    // Mode and owner are set only after a full copy, since open()'s mode was narrowed by the
    // umask. fchown() is expected to fail for users who may not give ownership, so its result is
    // ignored.
    if (err == 0) {
        // The file's own permissions whatever this program's umask; its owner and group where allowed.
        ::fchmod(to, st.st_mode & 07777);
        [[maybe_unused]] const int owned = ::fchown(to, st.st_uid, st.st_gid);
    }
    // An error reported by close() counts only when no earlier error was recorded.
    if (::close(to) != 0 && err == 0)
        err = errno;
    ::close(from);
    // Any failure removes the partial copy; disk-full codes get the no-space message with the MB
    // needed.
    if (err != 0) {
        QFile::remove(copy);
        if (diskFull(err))
            throw noSpace(SystemErrorText(err));
        throw refuse(SystemErrorText(err));
    }
}

// The server's own backup (gbak through its services manager) of a database "host[/port]:path"
// into a file on the server's machine. The user and password go to gbak by its environment,
// never on its command line.
void serverBackup(const db::ConnectParams &params, const QString &file)
{
    // The split is made at the first colon. Example: "srv/3050:/data/x.fdb" gives host "srv/3050",
    // path "/data/x.fdb" and service "srv/3050:service_mgr".
    const int colon = int(params.database.indexOf(QLatin1Char(':')));
    const QString host = params.database.left(colon);
    const QString path = params.database.mid(colon + 1);
    QProcess gbak;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), params.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), params.password);
    gbak.setProcessEnvironment(env);
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    // gbak's -b makes a backup, -g skips garbage collection, and -se sends the work to the
    // server's services manager, so the backup file is written on the server's machine.
    gbak.start(QStringLiteral("gbak"), {QStringLiteral("-b"), QStringLiteral("-g"), QStringLiteral("-se"),
                                        host + QStringLiteral(":service_mgr"), path, file});
    // gbak has 30 seconds to start, then unlimited time to finish. Not starting is reported as
    // gbak not found; otherwise its merged output is quoted.
    const bool started = gbak.waitForStarted(30000);
    const bool finished = started && gbak.waitForFinished(-1);
    if (!finished || gbak.exitStatus() != QProcess::NormalExit || gbak.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(gbak.readAll()).trimmed();
        throw DatabaseSetupError(
            QStringLiteral("A cópia de segurança do banco de dados [%1] em [%2] não foi feita%3. "
                           "Nada foi alterado no banco de dados.")
                .arg(params.database, file,
                     !started ? QStringLiteral(" (o programa gbak do Firebird não foi encontrado)")
                              : output.isEmpty() ? QString() : QStringLiteral(": %1").arg(output)));
    }
}

} // namespace

DatabaseSetup::UpgradeResult DatabaseSetup::upgrade(db::Connection &c)
{
    return upgrade(c, UpgradeOptions());
}

// The installer applies the pending scripts, with the cut hook passed through, and records the
// scripts and objects it applied. Then one transaction grants the master login only the access ids
// it lacks, listing them in newMasterRights, and writes this program's version.
void DatabaseSetup::applyUpgrade(db::Connection &c, UpgradeResult &result)
{
    db::SchemaInstaller installer(c);
    installer.setCutHook(m_cut);
    result.appliedScripts = installer.apply(m_scriptsDir);
    result.appliedObjects = installer.appliedObjects();
    c.clearProcedureCache();

    db::TransactionScope tr(c);
    db::ProcedureCall locate(c, QStringLiteral("SP_LOCATE_USUARIO"));
    locate.set(QStringLiteral("PUS_LOGIN"), loginrules::MasterLogin);
    locate.set(QStringLiteral("PTIPO_LOCATE"), "L");
    locate.execute();
    const db::Value masterId = locate.output(QStringLiteral("RID_USUARIO"));
    // Without a master login no rights are granted, but the version is still written.
    if (!masterId.isNull()) {
        db::Statement has(c, QStringLiteral("SELECT 1 FROM ACESSO WHERE ID_USUARIO = ? AND ID_ACESSO = ?"));
        for (int accessId : m_accessIds) {
            // The statement is reused for each id, so both parameters are bound again before every
            // open.
            has.bind(0, masterId);
            has.bind(1, accessId);
            has.open();
            const bool exists = has.next();
            has.close();
            if (!exists)
                result.newMasterRights.append(accessId);
        }
        grantAll(c, masterId.toInt32(), result.newMasterRights);
    }
    writeVersion(c, m_version);
    tr.commit();
}

// Two paths: a server, or nothing pending, upgrades in place in one call to applyUpgrade(); an
// embedded database with pending scripts is upgraded on a closed copy that replaces the file
// whole.
DatabaseSetup::UpgradeResult DatabaseSetup::upgrade(db::Connection &c, const UpgradeOptions &options)
{
    UpgradeResult result;
    result.previousVersion = storedVersion(c);
    // An empty stored version skips the check. Example: stored "2.10" against program "2.9"
    // compares 10 with 9, orderVersions() returns 1, and the upgrade is refused.
    if (!result.previousVersion.isEmpty() && orderVersions(result.previousVersion, m_version) > 0)
        throw DatabaseSetupError(
            QStringLiteral("O banco de dados é da versão %1, mais nova que a deste programa (%2); "
                           "atualize o programa.")
                .arg(result.previousVersion.trimmed(), m_version));

    const db::ConnectParams params = c.params();
    const bool server = isServerDatabase(params.database);
    try {
        // Pending changes are listed before anything is written; an engine error here means an
        // applied script changed.
        result.pending = db::SchemaInstaller(c).pendingChanges(m_scriptsDir);
    } catch (const db::DbError &e) {
        throw DatabaseSetupError(e.message());   // an applied script changed: nothing was done
    }
    // Errors from the rollback are swallowed, so the cleanup never hides the original failure.
    const auto rollBack = [&c] {
        if (c.isOpen() && c.inTransaction()) {
            try {
                c.rollback();
            } catch (...) {
            }
        }
    };

    if (server || result.pending.isEmpty()) {
        // A server with pending changes needs a backup file, which gbak makes, or the caller's
        // confirmation that a copy exists; with neither, nothing is done.
        if (server && !result.pending.isEmpty()) {
            if (!options.serverBackupFile.isEmpty())
                serverBackup(params, options.serverBackupFile);
            else if (!options.serverBackupConfirmed)
                throw DatabaseSetupError(QStringLiteral(
                    "O banco de dados [%1] está num servidor: faça uma cópia de segurança antes de "
                    "atualizá-lo. Execute vtpelmora-db upgrade %1 --copia <arquivo no servidor> para que o "
                    "servidor a faça (gbak), ou, com uma cópia já feita, vtpelmora-db upgrade %1 --copia-feita. "
                    "Nada foi alterado no banco de dados.").arg(params.database));
        }
        // With nothing of the schema to apply, what is left (the master login's new rights, the
        // version) commits in one transaction, in place.
        const auto failed = [&](const QString &cause) {
            // On a server the scripts run on the live database, so a failure there points to
            // running again or restoring the backup; an embedded database on this path had nothing
            // pending, only the transaction work.
            if (server)
                return DatabaseSetupError(QStringLiteral(
                    "A atualização do banco de dados [%1] não terminou: %2.\nExecute vtpelmora-db upgrade "
                    "novamente; se ela não terminar, restaure a cópia de segurança feita antes dela (gbak -c).")
                    .arg(params.database, cause));
            return DatabaseSetupError(QStringLiteral(
                "A atualização do banco de dados [%1] não terminou: %2.\nNada foi alterado no banco de dados.")
                .arg(params.database, cause));
        };
        try {
            applyUpgrade(c, result);
        } catch (const db::DbError &e) {
            rollBack();
            throw failed(SetupErrorCause(e));
        } catch (const DatabaseSetupError &e) {
            rollBack();
            throw failed(e.message());
        }
        return result;
    }

    // Embedded, with something to apply: on a copy that takes the file's place whole. What a cut
    // run left is an upgrade half-made, never the file as it was: removed.
    for (const QString &left : workCopiesOf(params.database)) {
        if (QFile::remove(left))
            result.discardedCopies.append(left);
    }
    const QString work = workCopyPath(params.database, result.previousVersion, m_version);
    db::ConnectParams onCopy = params;
    onCopy.database = work;
    // The file is copied closed, as this program alone holds it.
    c.close();
    try {
        copyClosedDatabase(params.database, work);
    } catch (...) {
        c.open(params);
        throw;
    }
    const QString from = result.previousVersion.trimmed().isEmpty() ? QStringLiteral("anterior")
                                                                     : result.previousVersion.trimmed();
    // giveUp rolls back, closes, removes the copy and reopens the original, swallowing errors from
    // close and open. It returns the error for the caller to throw, stating the version left in
    // place.
    const auto giveUp = [&](const QString &cause) {
        rollBack();
        try {
            c.close();
        } catch (...) {
        }
        QFile::remove(work);
        try {
            c.open(params);
        } catch (...) {
        }
        return DatabaseSetupError(QStringLiteral(
            "A atualização do banco de dados [%1] não terminou: %2.\nO banco de dados não foi alterado: continua "
            "na versão %3, e a atualização pode ser feita de novo (vtpelmora-db upgrade %1).")
            .arg(params.database, cause, from));
    };
    try {
        c.open(onCopy);
        // One disk flush per page write made an upgrade take minutes: the copy goes without forced
        // writes, given back to it (and the whole file flushed) before it takes the file's place.
        const bool forced = c.forcedWrites();
        // Forced writes are switched off only when they were on, and restored after the upgrade;
        // changing them needs the copy closed.
        if (forced) {
            c.close();
            c.setForcedWrites(onCopy, false);
            c.open(onCopy);
        }
        // The cut hook is called at "copy", "checked" and "renamed" with the copy's path and -1,
        // and is also passed to the installer.
        if (m_cut)
            m_cut(QStringLiteral("copy"), work, -1);
        applyUpgrade(c, result);
        // A second pending check on the upgraded copy must come out empty before the copy may
        // replace the file.
        const QStringList left = db::SchemaInstaller(c).pendingChanges(m_scriptsDir);
        if (!left.isEmpty())
            throw DatabaseSetupError(QStringLiteral("a cópia atualizada ainda tem alterações a aplicar (%1)")
                                         .arg(left.join(QStringLiteral(", "))));
        c.close();
        if (forced)
            c.setForcedWrites(onCopy, true);
        // The copy is validated while closed, with forced writes already restored.
        const QStringList faults = db::Connection::validate(onCopy);
        if (!faults.isEmpty())
            throw DatabaseSetupError(QStringLiteral("a validação do Firebird encontrou falhas na cópia atualizada "
                                                    "(detalhe: %1)").arg(faults.join(QStringLiteral("; "))));
        // The copy is flushed before the rename, so the name never points at data still in memory.
        flushFile(work);
        if (m_cut)
            m_cut(QStringLiteral("checked"), work, -1);
    } catch (const db::DbError &e) {
        throw giveUp(SetupErrorCause(e));
    } catch (const DatabaseSetupError &e) {
        throw giveUp(e.message());
    }
    // The one step that changes the user's file: it is the old one or the new one, whole.
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(params.database).constData()) != 0)
        throw giveUp(QStringLiteral("a cópia atualizada [%1] não pôde tomar o lugar do arquivo: %2")
                         .arg(work, SystemErrorText(errno)));
    // Flushing the folder makes the rename itself durable.
    flushFile(QFileInfo(params.database).absolutePath());
    if (m_cut)
        m_cut(QStringLiteral("renamed"), work, -1);
    // The original name now holds the upgraded file, so c is reopened on it.
    c.open(params);
    return result;
}

// The password is checked before any lookup. The login must name a user with a group, because a
// row without a group is a group and has no password. The update stores only the hash, unlocks the
// user, and stamps the password date and the update date with the same time.
void DatabaseSetup::resetPassword(db::Connection &c, const QString &login, const QString &newPassword)
{
    if (newPassword.isEmpty())
        throw DatabaseSetupError(QStringLiteral("A senha não pode ser vazia."));
    if (const QString fault = loginrules::passwordFault(newPassword); !fault.isEmpty())
        throw DatabaseSetupError(fault);

    db::TransactionScope tr(c);
    db::ProcedureCall locate(c, QStringLiteral("SP_LOCATE_USUARIO"));
    locate.set(QStringLiteral("PUS_LOGIN"), login);
    locate.set(QStringLiteral("PTIPO_LOCATE"), "L");
    locate.execute();
    const db::Value id = locate.output(QStringLiteral("RID_USUARIO"));
    // A null id or an id of 0 is taken to mean the login was not found.
    if (id.isNull() || id.toInt() == 0)
        throw DatabaseSetupError(QStringLiteral("Usuário [%1] não encontrado").arg(login));
    const db::Value group = locate.output(QStringLiteral("RUS_GRUPO"));
    if (group.isNull() || group.toInt() == 0)
        throw DatabaseSetupError(
            QStringLiteral("[%1] é um grupo de usuários e não tem senha.").arg(login));

    db::Statement update(c, QStringLiteral(
        "UPDATE USUARIO SET US_SENHA = :SENHA, US_LOCKED = 'N', US_LASTPASS = :AGORA, "
        "DT_UPDATE = :AGORA WHERE ID_USUARIO = :ID"));
    update.bind(QStringLiteral("SENHA"), PasswordHash::hash(newPassword));
    update.bind(QStringLiteral("AGORA"), dbNow());
    update.bind(QStringLiteral("ID"), id);
    update.execute();
    tr.commit();
}

QString DatabaseSetup::storedVersion(db::Connection &c)
{
    // Reads the first row only, with no order; an empty table gives an empty string, which
    // upgrade() treats as "anterior".
    db::Statement q(c, QStringLiteral("SELECT FIRST 1 VERSAO FROM VTNVERSIONDB"));
    q.open();
    QString version;
    if (q.next())
        version = q.value(0).toString();
    q.close();
    return version;
}

// All rows are deleted before the insert in the same transaction, so after the commit the table
// holds only this version.
void DatabaseSetup::writeVersion(db::Connection &c, const QString &version)
{
    db::TransactionScope tr(c);
    c.executeImmediate(QStringLiteral("DELETE FROM VTNVERSIONDB"));
    db::Statement ins(c, QStringLiteral("INSERT INTO VTNVERSIONDB (VERSAO) VALUES (?)"));
    ins.bind(0, version);
    ins.execute();
    tr.commit();
}

// Parts are compared as numbers, and missing parts count as 0. Examples: "2.1" against "2.1.0"
// gives 0, and "2.10" against "2.9" gives 1. A part that is not a number, such as "1b", also
// counts as 0.
int DatabaseSetup::orderVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
