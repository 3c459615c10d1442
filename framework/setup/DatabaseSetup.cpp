#include "framework/setup/DatabaseSetup.h"

#include "Version.h"
#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        if (file.exists())
            throw DatabaseSetupError(
                QStringLiteral("O banco de dados [%1] já existe; ele não será substituído.")
                    .arg(params.database));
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
        throw DatabaseSetupError(QStringLiteral("Não foi possível criar o banco de dados [%1]: %2")
                                     .arg(params.database, e.message()));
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
    } catch (...) {
        // Leave nothing half-made behind: a retry must find no database there.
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
        throw;
    }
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

DatabaseSetup::UpgradeResult DatabaseSetup::upgrade(db::Connection &c)
{
    UpgradeResult result;
    result.previousVersion = storedVersion(c);
    if (!result.previousVersion.isEmpty() && orderVersions(result.previousVersion, m_version) > 0)
        throw DatabaseSetupError(
            QStringLiteral("O banco de dados é da versão %1, mais nova que a deste programa (%2); "
                           "atualize o programa.")
                .arg(result.previousVersion.trimmed(), m_version));

    db::SchemaInstaller installer(c);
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
