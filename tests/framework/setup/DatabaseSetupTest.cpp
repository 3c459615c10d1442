#include "Version.h"
#include "database/MenuAccessIds.h"
#include "framework/setup/DatabaseSetup.h"
#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char *const SupervisorPassword = "s3nh@Forte";

FirstStartAnswers goodAnswers()
{
    return {QStringLiteral("ACME Comércio Ltda"), QStringLiteral("MATRIZ"), QStringLiteral("chefe"),
            QString::fromUtf8(SupervisorPassword)};
}

db::CreateOptions fastCreate()
{
    db::CreateOptions o;
    o.forcedWrites = false;
    return o;
}

db::ConnectParams paramsFor(const QString &path)
{
    db::ConnectParams p;
    p.database = path;
    return p;
}

db::ProcedureResult locateUser(db::Connection &c, const QString &login)
{
    return db::callProcedure(c, QStringLiteral("SP_LOCATE_USUARIO"),
                             {{"PUS_LOGIN", login}, {"PTIPO_LOCATE", "L"}});
}

QString scalar(db::Connection &c, const QString &sql)
{
    db::Statement q(c, sql);
    q.open();
    QString v = q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    q.close();
    return v;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(DatabaseSetupScripts, BuiltInScriptsAreTheRepositoryScripts)
{
    // The programs carry the scripts as resources; a stale copy would build old databases.
    const QStringList builtIn = db::SchemaInstaller::scriptFiles(DatabaseSetup::BuiltInScriptsDir);
    ASSERT_FALSE(builtIn.isEmpty());
    EXPECT_EQ(builtIn, db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir()));
}

TEST(DatabaseSetupRules, VersionComparisonAndServerNames)
{
    struct V { const char *a, *b; int expected; };
    for (const V &v : {V{"2.5.1.4", "2.5.1.4", 0}, V{"2.5.1.10", "2.5.1.9", 1}, V{"2.5.1.3", "2.5.1.4", -1},
                       V{"2.5.1.04", "2.5.1.4", 0}, V{"2.5", "2.5.0.0", 0}, V{"3", "2.9.9.9", 1}})
        EXPECT_EQ(DatabaseSetup::orderVersions(v.a, v.b), v.expected) << v.a << " " << v.b;

    struct S { const char *name; bool server; };
    for (const S &s : {S{"/tmp/a.fdb", false}, S{"./a.fdb", false}, S{"a.fdb", false},
                       S{"srv:/data/a.fdb", true}, S{"127.0.0.1/3051:/data/a.fdb", true}})
        EXPECT_EQ(DatabaseSetup::isServerDatabase(s.name), s.server) << s.name;
}

TEST(DatabaseSetupCreate, RefusesBadAnswersBeforeTouchingTheDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x/novo.fdb");
    struct Case { const char *what; void (*change)(FirstStartAnswers &); };
    const Case cases[] = {
        {"empty company", [](FirstStartAnswers &a) { a.companyName = "  "; }},
        {"company of 61", [](FirstStartAnswers &a) { a.companyName = QString(61, 'A'); }},
        {"company outside cp1252", [](FirstStartAnswers &a) { a.companyName = QString::fromUtf8("ACME 中"); }},
        {"empty branch", [](FirstStartAnswers &a) { a.branchName.clear(); }},
        {"login of 21", [](FirstStartAnswers &a) { a.supervisorLogin = QString(21, 'a'); }},
        {"master login", [](FirstStartAnswers &a) { a.supervisorLogin = loginrules::MasterLogin; }},
        {"empty password", [](FirstStartAnswers &a) { a.supervisorPassword.clear(); }},
        // the log-in dialog takes ten characters: an eleventh could never be typed there
        {"password too long", [](FirstStartAnswers &a) { a.supervisorPassword = QStringLiteral("12345678901"); }},
        // ... nor a character outside code page 1252, in which the dialog hands it over
        {"password outside cp1252", [](FirstStartAnswers &a) { a.supervisorPassword = QString::fromUtf8("senha中"); }},
    };
    for (const Case &c : cases) {
        FirstStartAnswers a = goodAnswers();
        c.change(a);
        EXPECT_FALSE(DatabaseSetup::validate(a).isEmpty()) << c.what;
        DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
        EXPECT_THROW(setup.create(paramsFor(path), a, fastCreate()), DatabaseSetupError) << c.what;
        EXPECT_FALSE(QFile::exists(path)) << c.what;
    }
    EXPECT_TRUE(DatabaseSetup::validate(goodAnswers()).isEmpty());
}

TEST(DatabaseSetupCreate, NeverOverwritesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("existente.fdb");
    writeFile(path, "dados");
    DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
    EXPECT_THROW(setup.create(paramsFor(path), goodAnswers(), fastCreate()), DatabaseSetupError);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("dados"));
}

TEST(DatabaseSetupCreate, AFailedCreateLeavesNoDatabaseBehind)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("scripts"));
    writeFile(dir.filePath("scripts/0001_ok.sql"), "CREATE TABLE T1 (ID INTEGER);\n");
    writeFile(dir.filePath("scripts/0002_broken.sql"), "CREATE TABLE T2 (ID INTEGR);\n");
    const QString path = dir.filePath("falha.fdb");
    DatabaseSetup setup(dir.filePath("scripts"), menuAccessIds());
    EXPECT_ANY_THROW(setup.create(paramsFor(path), goodAnswers(), fastCreate()));
    EXPECT_FALSE(QFile::exists(path));
}

// The first start made its database with one disk flush per DDL commit and took a minute: the
// database is made without forced writes and gets them at the end, and each step is told.
TEST(DatabaseSetupCreate, TellsEachStepAndEndsWithForcedWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("PELMORA.FDB");
    DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
    struct Step
    {
        QString text;
        int done, total;
    };
    QList<Step> steps;
    setup.create(paramsFor(path), goodAnswers(), db::CreateOptions{},
                 [&](const QString &text, int done, int total) { steps.append({text, done, total}); });

    ASSERT_GT(steps.size(), 10);
    EXPECT_EQ(steps.first().text, QStringLiteral("Criando o arquivo do banco de dados..."));
    EXPECT_EQ(steps.first().total, 0);   // not known before the scripts are read
    const int total = steps.last().total;
    EXPECT_GT(total, 0);
    EXPECT_EQ(steps.last().done, total);
    EXPECT_EQ(steps.last().text, QStringLiteral("Banco de dados criado."));
    QStringList texts;
    for (int i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].done, steps[i - 1].done) << steps[i].text.toStdString();
        if (steps[i].total)
            EXPECT_EQ(steps[i].total, total);
        texts << steps[i].text;
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Criando as tabelas (0001_framework_tables.sql)...")))
        << texts.first().toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Gravando a empresa, a matriz e o supervisor...")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gravando o banco de dados no disco...")));

    db::Connection c;
    c.open(paramsFor(path));
    EXPECT_EQ(scalar(c, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "1");
    c.close();

    // Asked without them (the tests' databases), none are set.
    const QString fast = dir.filePath("RAPIDO.FDB");
    setup.create(paramsFor(fast), goodAnswers(), fastCreate());
    c.open(paramsFor(fast));
    EXPECT_EQ(scalar(c, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "0");
}

// A small disk of its own: a tmpfs of the given size mounted on a temporary folder, for as long as
// it lives. Only root may mount; nobody else gets one (valid() is false). A limit on the file
// size cannot stand in for it: the embedded engine maps files of its own, and dies on it.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() != 0 || !m_dir.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool valid() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

TEST(DatabaseSetupCreate, ACreateOnAFullDiskLeavesNothingAndTheRetryWorks)
{
    // A user reported that "vtpelmora-db create" on a full disk left the cut database file, and
    // the retry said it already existed. The disk fills at the start, in the middle of the
    // scripts and near the end.
    int failures = 0;
    for (qint64 size : {qint64(256 * 1024), qint64(3 * 1024 * 1024), qint64(8 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        SmallDisk disk(size);
        if (!disk.valid())
            GTEST_SKIP() << "a small disk needs root to mount";
        const QString path = disk.path() + QStringLiteral("/PELMORA.FDB");
        DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
        QString message;
        try {
            setup.create(paramsFor(path), goodAnswers(), fastCreate());
        } catch (const std::exception &e) {
            const auto *d = dynamic_cast<const DatabaseSetupError *>(&e);
            message = d ? d->message() : QString::fromUtf8(e.what());
        }
        if (message.isEmpty())
            continue;   // the database fits on this disk
        ++failures;
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "left behind after: " << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("já existe"))) << message.toStdString();
        // Room made (a larger disk in its place): the retry creates it.
        SmallDisk larger(64 * 1024 * 1024);
        ASSERT_TRUE(larger.valid());
        const QString retry = larger.path() + QStringLiteral("/PELMORA.FDB");
        EXPECT_NO_THROW(setup.create(paramsFor(retry), goodAnswers(), fastCreate()));
        EXPECT_EQ(QDir(larger.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("PELMORA.FDB")});
    }
    EXPECT_GE(failures, 2);
}

class CreatedDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("dados/PELMORA.FDB");   // the folder is made by create
        DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
        setup.create(paramsFor(m_path), goodAnswers(), fastCreate());
        m_conn.open(paramsFor(m_path));
    }

    // A copy of the repository scripts plus one more, as a later version would ship them.
    QString scriptsWithExtra()
    {
        const QString dir = m_dir.filePath("novo/scripts");
        QDir().mkpath(dir);
        for (const QString &name : db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir()))
            QFile::copy(DbFixture::scriptsDir() + "/" + name, dir + "/" + name);
        const QString objects = db::SchemaInstaller::objectsDirFor(DbFixture::scriptsDir());
        const db::SchemaObjectSet set = db::SchemaObjectSet::read(objects);
        for (const db::SchemaObject &o : set.objects()) {
            const QString to = m_dir.filePath("novo/procedures/" + o.path);
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(objects + "/" + o.path, to);
        }
        writeFile(dir + "/0099_extra.sql", "CREATE TABLE TESTE_UPGRADE (ID INTEGER);\n");
        return dir;
    }

    int userId(const QString &login) { return locateUser(m_conn, login).value("RID_USUARIO").toInt32(); }

    QTemporaryDir m_dir;
    QString m_path;
    db::Connection m_conn;
};

TEST_F(CreatedDatabase, HoldsVersionSupervisorCompanyAndRights)
{
    EXPECT_EQ(DatabaseSetup::storedVersion(m_conn), QStringLiteral(VT_VERSION_STRING));
    EXPECT_EQ(scalar(m_conn, "SELECT COUNT(*) FROM VTNVERSIONDB"), "1");

    const db::ProcedureResult sup = locateUser(m_conn, "chefe");
    const int supId = sup.value("RID_USUARIO").toInt32();
    ASSERT_GT(supId, 0);
    EXPECT_EQ(sup.value("RUS_SUPER").toString(), "S");
    EXPECT_EQ(sup.value("RUS_LOCKED").toString(), "N");
    EXPECT_GT(sup.value("RUS_GRUPO").toInt(), 0) << "a user with group 0 could not log in";
    // The log-in list shows users by name: the supervisor is listed by the login typed.
    EXPECT_EQ(sup.value("RUS_NOME").toString().trimmed(), QStringLiteral("chefe"));

    // Only a hash is kept: it verifies, and the password is nowhere in the users table.
    const QString stored = sup.value("RUS_SENHA").toString();
    EXPECT_TRUE(PasswordHash::verify(stored, QString::fromUtf8(SupervisorPassword)));
    EXPECT_FALSE(PasswordHash::verify(stored, "s3nh@ forte"));
    db::Statement all(m_conn, "SELECT US_SENHA FROM USUARIO");
    for (all.open(); all.next();)
        EXPECT_FALSE(all.value(0).toString().contains(QString::fromUtf8(SupervisorPassword)));

    for (int id : menuAccessIds()) {
        const db::ProcedureResult r = db::callProcedure(
            m_conn, "SP_LOCATE_ACESSO", {{"PID_USUARIO", supId}, {"PID_ACESSO", id}});
        for (const char *right : {"RAC_PARTIAL", "RAC_BROWSE", "RAC_INSERT", "RAC_EDIT", "RAC_DELETE"})
            EXPECT_EQ(r.value(right).toString(), "S") << id << " " << right;
    }

    // The company pick offers the new company and its head office to the supervisor.
    db::Statement emp(m_conn, "SELECT ID_EMPRESA, EM_NOMERAZAO FROM SP_LIST_EMP_ACESSO(?)");
    emp.bind(0, supId);
    emp.open();
    ASSERT_TRUE(emp.next());
    const int companyId = emp.value("ID_EMPRESA").toInt32();
    EXPECT_EQ(emp.value("EM_NOMERAZAO").toString(), QStringLiteral("ACME Comércio Ltda"));
    EXPECT_FALSE(emp.next());

    db::Statement fil(m_conn, "SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(?, ?)");
    fil.bind(0, supId);
    fil.bind(1, companyId);
    fil.open();
    ASSERT_TRUE(fil.next());
    const int branchId = fil.value("ID_FILIAL").toInt32();
    EXPECT_EQ(fil.value("FL_NOME").toString(), "MATRIZ");
    fil.close();

    const db::ProcedureResult branch = db::callProcedure(
        m_conn, "SP_LOCATE_FILIAL",
        {{"PID_EMPRESA", companyId}, {"PID_FILIAL", branchId}, {"PEXERCICIO", QDate::currentDate()},
         {"PLOCATE_MATRIZ", "N"}});
    EXPECT_EQ(branch.value("RFL_MATRIZ").toString(), "S");
    EXPECT_EQ(branch.value("RFL_EXERCICIO").toDate(), QDate(QDate::currentDate().year(), 1, 1));
}

TEST_F(CreatedDatabase, MasterLoginShowsEveryItemButNobodyCanEnterIt)
{
    const db::ProcedureResult master = locateUser(m_conn, loginrules::MasterLogin);
    const int masterId = master.value("RID_USUARIO").toInt32();
    ASSERT_GT(masterId, 0);
    const QString stored = master.value("RUS_SENHA").toString();
    for (const char *typed : {"", "super_vendor_keeper", SupervisorPassword, "!"})
        EXPECT_FALSE(PasswordHash::verify(stored, QString::fromUtf8(typed))) << typed;

    for (int id : menuAccessIds()) {
        const db::ProcedureResult r = db::callProcedure(
            m_conn, "SP_LOCATE_ACESSO", {{"PID_USUARIO", masterId}, {"PID_ACESSO", id}});
        EXPECT_EQ(r.value("RAC_BROWSE").toString(), "S") << id;
    }
}

TEST_F(CreatedDatabase, UpgradeAppliesOnlyNewScriptsAndWritesTheVersion)
{
    const int masterId = userId(loginrules::MasterLogin);
    DatabaseSetup::writeVersion(m_conn, "2.5.1.3");
    // An installation that took item 40 away from the master login keeps it away.
    db::callProcedure(m_conn, "SP_USER_ACESSO", {{"PID_USUARIO", masterId}, {"PID_ACESSO", 40},
                                                 {"PAC_BROWSE", "N"}});

    QList<int> ids = menuAccessIds();
    ids.append(9999);   // an item new in this version
    DatabaseSetup newer(scriptsWithExtra(), ids);
    const DatabaseSetup::UpgradeResult r = newer.upgrade(m_conn);
    EXPECT_EQ(r.previousVersion, "2.5.1.3");
    EXPECT_EQ(r.appliedScripts, QStringList{"0099_extra.sql"});
    EXPECT_EQ(r.newMasterRights, QList<int>{9999});
    EXPECT_EQ(DatabaseSetup::storedVersion(m_conn), QStringLiteral(VT_VERSION_STRING));
    EXPECT_EQ(scalar(m_conn, "SELECT COUNT(*) FROM TESTE_UPGRADE"), "0");
    EXPECT_EQ(scalar(m_conn, "SELECT COUNT(*) FROM VTNVERSIONDB"), "1");

    auto browse = [&](int accessId) {
        return db::callProcedure(m_conn, "SP_LOCATE_ACESSO",
                                 {{"PID_USUARIO", masterId}, {"PID_ACESSO", accessId}})
            .value("RAC_BROWSE").toString();
    };
    EXPECT_EQ(browse(9999), "S");
    EXPECT_EQ(browse(40), "N");
    EXPECT_TRUE(PasswordHash::verify(locateUser(m_conn, "chefe").value("RUS_SENHA").toString(),
                                     QString::fromUtf8(SupervisorPassword)));

    const DatabaseSetup::UpgradeResult again = newer.upgrade(m_conn);
    EXPECT_TRUE(again.appliedScripts.isEmpty());
    EXPECT_TRUE(again.newMasterRights.isEmpty());
}

TEST_F(CreatedDatabase, UpgradeRefusesADatabaseOfANewerVersion)
{
    DatabaseSetup::writeVersion(m_conn, "2.6.0.0");
    DatabaseSetup newer(scriptsWithExtra(), menuAccessIds());
    EXPECT_THROW(newer.upgrade(m_conn), DatabaseSetupError);
    EXPECT_EQ(DatabaseSetup::storedVersion(m_conn), "2.6.0.0");
    EXPECT_FALSE(db::SchemaInstaller(m_conn).appliedScripts().contains("0099_extra.sql"));
}

TEST_F(CreatedDatabase, ResetPasswordUnblocksAndKeepsTheLockOutSetting)
{
    m_conn.executeImmediate(
        "UPDATE USUARIO SET US_LOCKED = 'S', US_LOCKUSER = 'S', US_LOCKCOUNT = 3 WHERE US_LOGIN = 'chefe'");
    DatabaseSetup setup(DatabaseSetup::BuiltInScriptsDir, menuAccessIds());
    setup.resetPassword(m_conn, "chefe", "outra");

    const db::ProcedureResult u = locateUser(m_conn, "chefe");
    EXPECT_EQ(u.value("RUS_LOCKED").toString(), "N");
    EXPECT_EQ(u.value("RUS_LOCKUSER").toString(), "S");
    EXPECT_EQ(u.value("RUS_LOCKCOUNT").toInt(), 3);
    EXPECT_FALSE(u.value("RUS_LASTPASS").isNull());
    EXPECT_TRUE(PasswordHash::verify(u.value("RUS_SENHA").toString(), "outra"));
    EXPECT_FALSE(PasswordHash::verify(u.value("RUS_SENHA").toString(), QString::fromUtf8(SupervisorPassword)));

    EXPECT_THROW(setup.resetPassword(m_conn, "ninguem", "x"), DatabaseSetupError);
    EXPECT_THROW(setup.resetPassword(m_conn, loginrules::SupervisorGroupLogin, "x"), DatabaseSetupError);
    EXPECT_THROW(setup.resetPassword(m_conn, "chefe", ""), DatabaseSetupError);
    EXPECT_THROW(setup.resetPassword(m_conn, "chefe", "12345678901"), DatabaseSetupError);
    EXPECT_FALSE(m_conn.inTransaction());
}
