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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lengths of the columns the answers go into.
constexpr int CompanyNameLength = 60;
constexpr int BranchNameLength = 60;

db::Value dbNow()
{
    return db::Value(QDateTime::currentDateTime());
}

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

// Puts what the file system holds of a local file on the disk.
void flushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

DatabaseSetup::DatabaseSetup(QString scriptsDir, QList<int> accessIds, QString programVersion)
    : m_scriptsDir(std::move(scriptsDir)),
      m_accessIds(std::move(accessIds)),
      m_version(programVersion.isEmpty() ? QStringLiteral(VT_VERSION_STRING) : std::move(programVersion))
{
}

QString DatabaseSetup::validate(const FirstStartAnswers &a)
{
    QString fault = loginrules::textFault(a.companyName, QStringLiteral("o nome da empresa"), CompanyNameLength);
    if (fault.isEmpty())
        fault = loginrules::textFault(a.branchName, QStringLiteral("o nome da filial (matriz)"), BranchNameLength);
    if (fault.isEmpty())
        fault = loginrules::loginFault(a.supervisorLogin, QStringLiteral("o login do supervisor"));
    if (fault.isEmpty() && a.supervisorPassword.isEmpty())
        fault = QStringLiteral("Informe a senha do supervisor.");
    if (fault.isEmpty())
        fault = loginrules::passwordFault(a.supervisorPassword);
    return fault;
}

bool DatabaseSetup::isServerDatabase(const QString &database)
{
    // "host:path" and "host/port:path" name a server; a local path never starts with a host.
    return database.contains(QLatin1Char(':')) && !database.startsWith(QLatin1Char('/'))
        && !database.startsWith(QLatin1Char('.'));
}

void DatabaseSetup::create(const db::ConnectParams &params, const FirstStartAnswers &answers,
                           const db::CreateOptions &options, const SetupProgress &progress)
{
    // Steps besides the schema's: the file, the first rows, the forced writes.
    constexpr int OwnSteps = 3;
    int schemaSteps = 0;
    const auto tell = [&](const QString &step, int done) {
        if (progress)
            progress(step, done, schemaSteps ? schemaSteps + OwnSteps : 0);
    };
    const QString fault = validate(answers);
    if (!fault.isEmpty())
        throw DatabaseSetupError(fault);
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
        if (!QDir().mkpath(file.absolutePath()))
            throw DatabaseSetupError(
                QStringLiteral("Não foi possível criar a pasta [%1].").arg(file.absolutePath()));
        finalPath = file.absoluteFilePath();
        made.database = partialDatabasePath(finalPath);
        QFile::remove(made.database);   // a leftover of a run that was killed
    }
    auto removeMade = [&] {
        if (local)
            QFile::remove(made.database);
    };

    tell(QStringLiteral("Criando o arquivo do banco de dados..."), 0);
    db::CreateOptions fast = options;
    fast.forcedWrites = false;
    db::Connection c;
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
        installer.setProgress([&](const QString &kind, const QString &name, int done, int total) {
            schemaSteps = total;
            tell(schemaStep(kind, name), 1 + done);
        });
        installer.apply(m_scriptsDir);
        c.clearProcedureCache();
        tell(QStringLiteral("Gravando a empresa, a matriz e o supervisor..."), 1 + schemaSteps);
        populate(c, answers);
        c.close();
        if (options.forcedWrites) {
            tell(QStringLiteral("Gravando o banco de dados no disco..."), 2 + schemaSteps);
            c.setForcedWrites(made, true);
        }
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
            if (c.isOpen()) {
                if (c.inTransaction())
                    c.rollback();
                c.dropDatabase();
            }
        } catch (...) {
            c.close();
        }
        removeMade();
        if (const auto *dbe = dynamic_cast<const db::DbError *>(&e))
            throw DatabaseSetupError(QStringLiteral("Não foi possível criar o banco de dados [%1]: %2.")
                                         .arg(params.database, SetupErrorCause(*dbe)));
        throw;
    }
}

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

DatabaseSetup::DatabaseState DatabaseSetup::databaseState(db::Connection &c)
{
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
    return own == 0 || table(db::SchemaInstaller::TableName) ? DatabaseState::HalfMade : DatabaseState::Foreign;
}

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
    if (e.hasGdsCode(IoError)) {
        QString os;
        for (QString part : e.message().split(QLatin1Char(';'))) {
            part = part.trimmed();
            while (part.startsWith(QLatin1Char('-')))
                part.remove(0, 1);
            const QString pt = PortugueseErrorText(part);
            if (pt != part)
                os = pt;
        }
        return os.isEmpty() ? QStringLiteral("erro de leitura ou gravação do arquivo do banco de dados")
                            : QStringLiteral("erro de leitura ou gravação do arquivo do banco de dados: %1").arg(os);
    }
    return e.message();
}

QString DatabaseSetup::partialDatabasePath(const QString &finalPath)
{
    const QFileInfo file(finalPath);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".criando");
}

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

void DatabaseSetup::populate(db::Connection &c, const FirstStartAnswers &answers)
{
    const QString fault = validate(answers);
    if (!fault.isEmpty())
        throw DatabaseSetupError(fault);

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

    db::callProcedure(c, QStringLiteral("SP_EMP_ACESSO"),
                      {{"PID_EMPRESA", companyId},
                       {"PID_FILIAL", branchId},
                       {"PID_USUARIO", supervisorId},
                       {"PAC_BROWSE", "S"}});
    if (m_newCompany)
        m_newCompany(c, {companyId, branchId, validFrom.year(), supervisorId});

    grantAll(c, supervisorId, m_accessIds);
    grantAll(c, masterId, m_accessIds);
    tr.commit();
}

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

QString DatabaseSetup::backupCopyPath(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".antes-da-atualizacao");
}

namespace {

// Copies a closed database file beside itself: under a passing name first, so that a copy cut
// half-way is never taken for a whole one.
void copyClosedDatabase(const QString &database, const QString &copy)
{
    const QString partial = copy + QStringLiteral(".parcial");
    QFile::remove(partial);
    QFile from(database);
    if (!from.copy(partial)) {
        const QString cause = FileErrorText(from);
        QFile::remove(partial);
        throw DatabaseSetupError(QStringLiteral(
            "Não foi possível copiar o banco de dados [%1] para [%2] antes de atualizá-lo: %3. "
            "Nada foi alterado no banco de dados.").arg(database, copy, cause));
    }
    flushFile(partial);
    if (!QFile::rename(partial, copy)) {
        QFile::remove(partial);
        throw DatabaseSetupError(QStringLiteral(
            "Não foi possível gravar a cópia [%1] do banco de dados antes de atualizá-lo. "
            "Nada foi alterado no banco de dados.").arg(copy));
    }
    flushFile(QFileInfo(copy).absolutePath());
}

// The server's own backup (gbak through its services manager) of a database "host[/port]:path"
// into a file on the server's machine. The user and password go to gbak by its environment,
// never on its command line.
void serverBackup(const db::ConnectParams &params, const QString &file)
{
    const int colon = int(params.database.indexOf(QLatin1Char(':')));
    const QString host = params.database.left(colon);
    const QString path = params.database.mid(colon + 1);
    QProcess gbak;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), params.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), params.password);
    gbak.setProcessEnvironment(env);
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    gbak.start(QStringLiteral("gbak"), {QStringLiteral("-b"), QStringLiteral("-g"), QStringLiteral("-se"),
                                        host + QStringLiteral(":service_mgr"), path, file});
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

DatabaseSetup::UpgradeResult DatabaseSetup::upgrade(db::Connection &c, const UpgradeOptions &options)
{
    UpgradeResult result;
    result.previousVersion = storedVersion(c);
    if (!result.previousVersion.isEmpty() && orderVersions(result.previousVersion, m_version) > 0)
        throw DatabaseSetupError(
            QStringLiteral("O banco de dados é da versão %1, mais nova que a deste programa (%2); "
                           "atualize o programa.")
                .arg(result.previousVersion.trimmed(), m_version));

    const db::ConnectParams params = c.params();
    const bool server = isServerDatabase(params.database);
    const QString copy = server ? QString() : backupCopyPath(params.database);
    try {
        result.pending = db::SchemaInstaller(c).pendingChanges(m_scriptsDir);
    } catch (const db::DbError &e) {
        throw DatabaseSetupError(e.message());   // an applied script changed: nothing was done
    }
    result.resumed = !server && QFile::exists(copy);
    if (!result.pending.isEmpty()) {
        if (server) {
            if (!options.serverBackupFile.isEmpty())
                serverBackup(params, options.serverBackupFile);
            else if (!options.serverBackupConfirmed)
                throw DatabaseSetupError(QStringLiteral(
                    "O banco de dados [%1] está num servidor: faça uma cópia de segurança antes de "
                    "atualizá-lo. Execute vtpelmora-db upgrade %1 --copia <arquivo no servidor> para que o "
                    "servidor a faça (gbak), ou, com uma cópia já feita, vtpelmora-db upgrade %1 --copia-feita. "
                    "Nada foi alterado no banco de dados.").arg(params.database));
        } else if (!result.resumed) {
            // The file is copied closed, as this program alone holds it: then opened again.
            c.close();
            try {
                copyClosedDatabase(params.database, copy);
            } catch (...) {
                c.open(params);
                throw;
            }
            c.open(params);
        }
    }

    const auto failed = [&](const QString &cause) {
        if (server)
            return DatabaseSetupError(QStringLiteral(
                "A atualização do banco de dados [%1] não terminou: %2.\nExecute vtpelmora-db upgrade "
                "novamente; se ela não terminar, restaure a cópia de segurança feita antes dela (gbak -c).")
                .arg(params.database, cause));
        return DatabaseSetupError(QStringLiteral(
            "A atualização do banco de dados [%1] não terminou: %2.\nExecute vtpelmora-db upgrade %1 "
            "novamente. Se ela não terminar, restaure a cópia feita antes dela, [%3]: feche todos os "
            "programas que usam o banco de dados, substitua o arquivo [%1] por essa cópia (por exemplo: "
            "mv \"%3\" \"%1\") e execute vtpelmora-db upgrade %1.")
            .arg(params.database, cause, copy));
    };
    try {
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
        if (!masterId.isNull()) {
            db::Statement has(c, QStringLiteral("SELECT 1 FROM ACESSO WHERE ID_USUARIO = ? AND ID_ACESSO = ?"));
            for (int accessId : m_accessIds) {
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
    } catch (const db::DbError &e) {
        if (c.isOpen() && c.inTransaction()) {
            try {
                c.rollback();
            } catch (...) {
            }
        }
        throw failed(SetupErrorCause(e));
    } catch (const DatabaseSetupError &e) {
        throw failed(e.message());
    }
    if (!server)
        QFile::remove(copy);
    return result;
}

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
    db::Statement q(c, QStringLiteral("SELECT FIRST 1 VERSAO FROM VTNVERSIONDB"));
    q.open();
    QString version;
    if (q.next())
        version = q.value(0).toString();
    q.close();
    return version;
}

void DatabaseSetup::writeVersion(db::Connection &c, const QString &version)
{
    db::TransactionScope tr(c);
    c.executeImmediate(QStringLiteral("DELETE FROM VTNVERSIONDB"));
    db::Statement ins(c, QStringLiteral("INSERT INTO VTNVERSIONDB (VERSAO) VALUES (?)"));
    ins.bind(0, version);
    ins.execute();
    tr.commit();
}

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
