// A database made from the tree and one upgraded to it from an earlier version hold the same
// schema; an upgrade makes again only the procedures whose file changed (and their users); an
// embedded upgrade cut anywhere, killed even inside the engine's commit of a new table, leaves the
// file as it was or upgraded, and the next run finishes it; its failures are told in Portuguese;
// an applied script that changed is refused.

#include "tests/support/SourceTree.h"
#include "Version.h"
#include "database/MenuAccessIds.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/DbFixture.h"
#include "tests/database/SetupToolRun.h"
#include "tests/support/QtPrinters.h"

#include "tests/support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace {

QStringList rows(db::Connection &c, const QString &sql)
{
    QStringList out;
    db::Statement q(c, sql);
    for (q.open(); q.next();) {
        QStringList cols;
        for (int i = 0; i < q.columnCount(); ++i)
            cols.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString().trimmed());
        out.append(cols.join(QLatin1Char('|')));
    }
    return out;
}

// Everything the programs rely on, one line a fact, in a fixed order: every procedure's
// parameters and source, every table's and view's columns, views' and triggers' sources,
// indexes, constraints, generators and exceptions. Names the engine makes up (RDB$...) are
// left out where the facts around them say the same.
QStringList schemaOf(db::Connection &c)
{
    const QString type = QStringLiteral(
        "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE, "
        "F.RDB$FIELD_PRECISION, F.RDB$CHARACTER_LENGTH");
    QStringList out;
    out << rows(c, QStringLiteral(
        "SELECT 'proc', RDB$PROCEDURE_NAME, RDB$PROCEDURE_TYPE, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2"));
    out << rows(c, QStringLiteral(
        "SELECT 'param', P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER, "
        "P.RDB$PARAMETER_NAME, %1, P.RDB$NULL_FLAG, P.RDB$DEFAULT_SOURCE "
        "FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
        "WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2, 3, 4").arg(type));
    out << rows(c, QStringLiteral(
        "SELECT 'relation', R.RDB$RELATION_NAME, R.RDB$RELATION_TYPE, R.RDB$VIEW_SOURCE FROM RDB$RELATIONS R "
        "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2"));
    out << rows(c, QStringLiteral(
        "SELECT 'column', RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION, RF.RDB$FIELD_NAME, %1, "
        "RF.RDB$NULL_FLAG, RF.RDB$DEFAULT_SOURCE, F.RDB$COMPUTED_SOURCE, F.RDB$DEFAULT_SOURCE, "
        "IIF(RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$', '', RF.RDB$FIELD_SOURCE) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2, 3").arg(type));
    out << rows(c, QStringLiteral(
        "SELECT 'trigger', RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
        "RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$TRIGGER_NAME NOT STARTING WITH 'CHECK_' ORDER BY 2"));
    out << rows(c, QStringLiteral(
        "SELECT 'index', I.RDB$RELATION_NAME, IIF(I.RDB$INDEX_NAME STARTING WITH 'RDB$', '', I.RDB$INDEX_NAME), "
        "I.RDB$UNIQUE_FLAG, I.RDB$INDEX_TYPE, I.RDB$EXPRESSION_SOURCE, "
        "(SELECT LIST(TRIM(S.RDB$FIELD_NAME), ',') FROM (SELECT S.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S "
        "  WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME ORDER BY S.RDB$FIELD_POSITION) S) "
        "FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2, 7, 3"));
    out << rows(c, QStringLiteral(
        "SELECT 'constraint', RC.RDB$RELATION_NAME, "
        "IIF(RC.RDB$CONSTRAINT_NAME STARTING WITH 'INTEG_', '', RC.RDB$CONSTRAINT_NAME), RC.RDB$CONSTRAINT_TYPE, "
        "(SELECT LIST(TRIM(S.RDB$FIELD_NAME), ',') FROM (SELECT S.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S "
        "  WHERE S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME ORDER BY S.RDB$FIELD_POSITION) S), "
        "REF.RDB$UPDATE_RULE, REF.RDB$DELETE_RULE "
        "FROM RDB$RELATION_CONSTRAINTS RC LEFT JOIN RDB$REF_CONSTRAINTS REF "
        "  ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
        "WHERE RC.RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND RC.RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
        "AND RC.RDB$CONSTRAINT_TYPE <> 'NOT NULL' ORDER BY 2, 5, 4, 3"));
    out << rows(c, QStringLiteral(
        "SELECT 'generator', RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2"));
    out << rows(c, QStringLiteral(
        "SELECT 'exception', RDB$EXCEPTION_NAME, RDB$MESSAGE FROM RDB$EXCEPTIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2"));
    // Put in one order here: the engine orders by an index's column list (a LIST, which is a
    // blob) by the blob's place, not its text, so two files with the same indexes made in
    // another order would list them apart.
    std::sort(out.begin(), out.end());
    return out;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A copy of the tree's schema (scripts and object files) under a folder, as another version
// would ship it; the copy's script folder.
QString copyOfTheSchema(const QString &folder, const QStringList &scripts)
{
    const QString to = folder + QStringLiteral("/scripts");
    QDir().mkpath(to);
    for (const QString &name : scripts)
        QFile::copy(DbFixture::scriptsDir() + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    const QString objects = db::SchemaInstaller::objectsDirFor(DbFixture::scriptsDir());
    const db::SchemaObjectSet set = db::SchemaObjectSet::read(objects);
    for (const db::SchemaObject &o : set.objects()) {
        const QString target = folder + QStringLiteral("/procedures/") + o.path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(objects + QLatin1Char('/') + o.path, target);
    }
    return to;
}

void expectSameSchema(db::Connection &c, const QStringList &made, const char *what = "")
{
    const QStringList upgraded = schemaOf(c);
    for (qsizetype i = 0; i < std::max(upgraded.size(), made.size()); ++i)
        ASSERT_EQ(upgraded.value(i), made.value(i)) << what << ": fact " << i;
}

// The previous release's database: its numbered scripts (tests/database/fixtures/previous-release)
// applied as that release applied them, each recorded by name only, in a file made once per test
// program and copied by each test.
QString previousReleaseTemplate()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString fixture = SourcePath("/tests/database/fixtures/previous-release");
    QFile list(fixture + QStringLiteral("/scripts.txt"));
    EXPECT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList names;
    const QString scripts = dir.filePath(QStringLiteral("scripts"));
    QDir().mkpath(scripts);
    for (const QByteArray &raw : list.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).trimmed().split(QLatin1Char(' '));
        if (parts.size() != 2 || parts[0].startsWith(QLatin1Char('#')))
            continue;
        QString from = fixture + QStringLiteral("/scripts/") + parts[0];
        if (!QFile::exists(from))
            from = DbFixture::scriptsDir() + QLatin1Char('/') + parts[0];
        EXPECT_EQ(db::SchemaInstaller::fileChecksum(from), parts[1]) << parts[0].toStdString();
        QFile::copy(from, scripts + QLatin1Char('/') + parts[0]);
        names << parts[0];
    }
    EXPECT_GT(names.size(), 30);
    DbFixture::prepareEnvironment();
    db::Connection c;
    db::ConnectParams p;
    p.database = dir.filePath(QStringLiteral("previous.fdb"));
    db::CreateOptions fast;
    fast.forcedWrites = false;
    c.create(p, fast);
    c.executeImmediate(QStringLiteral(
        "CREATE TABLE VT_APPLIED_SCRIPT (SCRIPT_NAME VARCHAR(200) NOT NULL,"
        " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,"
        " CONSTRAINT PK_VT_APPLIED_SCRIPT PRIMARY KEY (SCRIPT_NAME))"));
    db::Statement record(c, QStringLiteral("INSERT INTO VT_APPLIED_SCRIPT (SCRIPT_NAME) VALUES (?)"));
    for (const QString &name : names) {
        db::ScriptRunner(c).runFile(scripts + QLatin1Char('/') + name);
        record.bind(0, name);
        record.execute();
    }
    c.close();
    path = p.database;
    return path;
}

// A copy of the previous release's database under a folder, opened.
QString openPreviousRelease(const QString &folder, db::Connection &c)
{
    const QString path = folder + QStringLiteral("/PELMORA.FDB");
    EXPECT_TRUE(QFile::copy(previousReleaseTemplate(), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    db::ConnectParams p;
    p.database = path;
    c.open(p);
    return path;
}

// The schema of the previous release's database, as it is before any upgrade.
QStringList previousReleaseSchema()
{
    static QStringList schema;
    if (schema.isEmpty()) {
        QTemporaryDir dir;
        db::Connection c;
        openPreviousRelease(dir.path(), c);
        schema = schemaOf(c);
    }
    return schema;
}

bool procedureExists(db::Connection &c, const char *name)
{
    return !rows(c, QStringLiteral("SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = '%1'")
                        .arg(QString::fromLatin1(name))).isEmpty();
}

} // namespace

TEST(SchemaUpgrade, ADatabaseOfTheFirstScriptsUpgradesToTheSchemaOfANewOne)
{
    DbFixture fresh;   // created from the tree
    const QStringList made = schemaOf(fresh.connection());
    ASSERT_GT(made.size(), 1000);

    // An earlier version: its first numbered scripts, none of the objects.
    const QStringList all = db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir());
    ASSERT_GT(all.size(), 4);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("primeira/scripts"));
    QDir().mkpath(first);
    for (const QString &name : all.mid(0, 4))
        QFile::copy(DbFixture::scriptsDir() + QLatin1Char('/') + name, first + QLatin1Char('/') + name);
    DbFixture old(DbFixture::Schema::Empty);
    db::SchemaInstaller(old.connection()).apply(first);
    ASSERT_NE(schemaOf(old.connection()), made);

    DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
    const DatabaseSetup::UpgradeResult r = setup.upgrade(old.connection());
    EXPECT_EQ(r.appliedScripts, all.mid(4));
    EXPECT_EQ(r.appliedObjects.size(),
              db::SchemaObjectSet::read(db::SchemaInstaller::objectsDirFor(DbFixture::scriptsDir())).objects().size());
    const QStringList upgraded = schemaOf(old.connection());
    for (qsizetype i = 0; i < std::max(upgraded.size(), made.size()); ++i)
        ASSERT_EQ(upgraded.value(i), made.value(i)) << "fact " << i;
}

TEST(SchemaUpgrade, AnUpgradeMakesAgainOnlyTheChangedProceduresAndTheirUsers)
{
    DbFixture f;
    QTemporaryDir dir;
    const QString scripts = copyOfTheSchema(dir.path(), db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir()));
    DatabaseSetup setup(scripts, menuAccessIds());
    EXPECT_TRUE(setup.upgrade(f.connection()).appliedObjects.isEmpty());

    // A mended body of the tax look-up; the procedures that call it are made again after it.
    const QString objects = db::SchemaInstaller::objectsDirFor(scripts);
    const db::SchemaObjectSet set = db::SchemaObjectSet::read(objects);
    const db::SchemaObject *locate = set.find(QStringLiteral("SP_LOCATE_IMPOSTO"));
    ASSERT_NE(locate, nullptr);
    writeFile(objects + QLatin1Char('/') + locate->path, locate->sql.toUtf8() + "\n/* mended */\n");
    const QStringList users = set.ordered(set.withUsers({QStringLiteral("SP_LOCATE_IMPOSTO")}));
    const DatabaseSetup::UpgradeResult r = setup.upgrade(f.connection());
    EXPECT_EQ(r.appliedObjects, users);
    EXPECT_EQ(r.appliedObjects.value(0), QStringLiteral("SP_LOCATE_IMPOSTO"));
    EXPECT_TRUE(r.appliedScripts.isEmpty());
    EXPECT_TRUE(setup.upgrade(f.connection()).appliedObjects.isEmpty());
}

TEST(SchemaUpgrade, APreviousReleasesDatabaseUpgradesToTheSchemaOfANewOne)
{
    DbFixture fresh;
    const QStringList made = schemaOf(fresh.connection());
    QTemporaryDir dir;
    db::Connection c;
    const QString path = openPreviousRelease(dir.path(), c);
    // That release made its objects by scripts, without records; one is gone from the tree.
    ASSERT_TRUE(procedureExists(c, "SP_LIST_REGISTRO_61A"));
    DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
    const QStringList pending = db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir());
    EXPECT_TRUE(pending.contains(QStringLiteral("tabelas de controle das atualizações"))) << pending.join(", ").toStdString();
    EXPECT_TRUE(pending.contains(QStringLiteral("procedimento SP_LIST_REGISTRO_61A a remover")));

    const DatabaseSetup::UpgradeResult r = setup.upgrade(c);
    EXPECT_TRUE(r.appliedScripts.contains(QStringLiteral("0230_dependent_relation.sql")));
    EXPECT_FALSE(procedureExists(c, "SP_LIST_REGISTRO_61A"));
    expectSameSchema(c, made);
    // The scripts it had applied take their files' checksums; nothing is left to do, and the
    // copy the upgrade worked on is gone with it.
    EXPECT_TRUE(rows(c, QStringLiteral("SELECT SCRIPT_NAME FROM VT_APPLIED_SCRIPT WHERE CHECKSUM IS NULL "
                                       "AND SCRIPT_NAME IN ('0001_framework_tables.sql', '0101_fiscal_document_tables.sql')"))
                    .isEmpty());
    EXPECT_TRUE(db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty());
    EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());
}

TEST(SchemaUpgrade, AnEmbeddedUpgradeCutAnywhereLeavesTheFileAsItWasOrUpgraded)
{
    DbFixture fresh;
    const QStringList made = schemaOf(fresh.connection());
    const QStringList before = previousReleaseSchema();
    struct Case
    {
        const char *what;
        const char *point;
        const char *name;     // the script, table or object it is cut in; empty: the first one met
        int index;            // the statement (or object) after which; -1: any
        bool engineDamage;    // the cut also leaves what the engine cannot repair (an index name taken)
        bool upgraded;        // the file is the upgraded one after the cut
    };
    const Case cases[] = {
        {"when the work copy is made", "copy", "", -1, false, false},
        {"before the bookkeeping tables", "bookkeeping", "", -1, false, false},
        {"in a bookkeeping table's creation, the engine's table half-made", "table", "VT_APPLIED_OBJECT", -1, true, false},
        {"inside a statement's transaction, before its commit", "noted", "0230_dependent_relation.sql", 0, false, false},
        {"inside a script after its first statement", "statement", "0230_dependent_relation.sql", 0, false, false},
        {"after a script's last statement, before its record", "script", "0230_dependent_relation.sql", -1, false, false},
        {"while procedures are made again", "object", "", 25, false, false},
        {"upgraded and checked, before it takes the file's place", "checked", "", -1, false, false},
        {"once it took the file's place", "renamed", "", -1, false, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        db::Connection c;
        const QString path = openPreviousRelease(dir.path(), c);
        DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
        bool cut = false;
        setup.setCutHook([&](const QString &point, const QString &name, int index) {
            if (cut || point != QLatin1String(k.point) || (*k.name && name != QLatin1String(k.name))
                || (k.index >= 0 && index != k.index))
                return;
            cut = true;
            if (k.engineDamage)
                c.executeImmediate(QStringLiteral("CREATE TABLE VT_STRAY (A INTEGER)")),
                    c.executeImmediate(QStringLiteral("CREATE INDEX PK_VT_APPLIED_OBJECT ON VT_STRAY (A)"));
            throw Cut();
        });
        EXPECT_THROW(setup.upgrade(c), Cut);
        ASSERT_TRUE(cut);
        c.close();   // the kill: what was not committed is lost

        // The file is the one before the upgrade, untouched, or the upgraded one; the program
        // refuses the first.
        EXPECT_EQ(DatabaseSetup::workCopiesOf(path).size(), k.upgraded ? 0 : 1);
        db::ConnectParams p;
        p.database = path;
        c.open(p);
        expectSameSchema(c, k.upgraded ? made : before, k.what);
        EXPECT_EQ(db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty(), k.upgraded);

        // The next run throws the cut one's copy away and upgrades the file.
        setup.setCutHook({});
        const DatabaseSetup::UpgradeResult r = setup.upgrade(c);
        EXPECT_EQ(r.discardedCopies.size(), k.upgraded ? 0 : 1);
        expectSameSchema(c, made, k.what);
        EXPECT_TRUE(db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty());
        EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());
    }
}

TEST(SchemaUpgrade, AFailedUpgradeIsToldInPortugueseAndLeavesTheFileAsItWas)
{
    struct Case
    {
        const char *what;
        std::function<void(db::Connection &)> before;   // what is done to the file first
        const char *fullFrom;   // the disk is full from here on: "start", "copy" (the work copy made); "": never
        QStringList says;
    };
    const QString notFinished = QStringLiteral("A atualização do banco de dados [%1] não terminou: ");
    const QString notChanged = QStringLiteral("O banco de dados não foi alterado");
    const Case cases[] = {
        // A table of a new script is there already: the script fails where it creates it.
        {"a statement refused", [](db::Connection &c) {
             c.executeImmediate(QStringLiteral("CREATE TABLE ALIQUOTA_INTERESTADUAL (A INTEGER)"));
         }, "",
         {notFinished, notChanged, QStringLiteral("0360_interstate_rates.sql, linha"),
          QStringLiteral("o Firebird recusou a operação (detalhe:")}},
        // No room for the copy: Qt's copy said "Failure to write block" here.
        {"a full disk before the copy", [](db::Connection &) {}, "start",
         {QStringLiteral("Não há espaço livre no disco para atualizar o banco de dados [%1]"),
          QStringLiteral("Nada foi alterado no banco de dados")}},
        // The copy is made, and then the disk is full while it grows.
        {"a full disk during the upgrade", [](db::Connection &) {}, "copy",
         {notFinished, notChanged, QStringLiteral("não há espaço livre no disco")}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        db::Connection c;
        const QString path = openPreviousRelease(dir.path(), c);
        k.before(c);
        const QStringList was = schemaOf(c);
        // The scripts built into the programs, whose folder is a resource.
        DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds());
        std::optional<FileSizeLimit> full;
        const qint64 size = QFileInfo(path).size();
        if (!strcmp(k.fullFrom, "start"))
            full.emplace(size / 2);
        else if (!strcmp(k.fullFrom, "copy"))
            setup.setCutHook([&](const QString &point, const QString &, int) {
                if (point == QLatin1String("copy"))
                    full.emplace(size + 64 * 1024);
            });
        try {
            setup.upgrade(c);
            ADD_FAILURE() << "the upgrade ended well";
        } catch (const DatabaseSetupError &e) {
            const QString m = e.message();
            for (const QString &said : k.says)
                EXPECT_TRUE(m.contains(said.contains(QLatin1String("%1")) ? said.arg(path) : said))
                    << said.toStdString() << " in " << m.toStdString();
            EXPECT_FALSE(m.contains(QStringLiteral(":/"))) << m.toStdString();
        }
        full.reset();
        ASSERT_TRUE(c.isOpen());
        expectSameSchema(c, was, k.what);
        EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());
    }
}

namespace {

// The kills below: a child process (this program, running the test UpgradeKill.Child) upgrades a
// copy of the previous release's database and kills itself (SIGKILL: nothing runs after it) at a
// counted cut point of the upgrade, or at a counted page write of the engine after it: a write of
// the engine's commit of a new table, inside that commit.
std::atomic<int> g_writesBeforeKill{0};

void killAtThisWrite()
{
    if (g_writesBeforeKill.load() > 0 && g_writesBeforeKill.fetch_sub(1) == 1)
        ::kill(::getpid(), SIGKILL);
}

constexpr const char *KillDatabase = "VT_UPGRADE_KILL_DATABASE";
constexpr const char *KillEvent = "VT_UPGRADE_KILL_EVENT";
constexpr const char *KillWrite = "VT_UPGRADE_KILL_WRITE";

} // namespace

// The engine writes its pages with pwrite (this program exports these, so the engine's library
// takes them): a write that should not happen is where the process is killed.
extern "C" ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset)
{
    using Write = ssize_t (*)(int, const void *, size_t, off_t);
    static const Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pwrite64"));
    killAtThisWrite();
    return real(fd, buf, n, offset);
}
extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    using Write = ssize_t (*)(int, const void *, size_t, off_t);
    static const Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pwrite"));
    killAtThisWrite();
    return real(fd, buf, n, offset);
}

TEST(UpgradeKill, Child)
{
    const QString path = qEnvironmentVariable(KillDatabase);
    if (path.isEmpty())
        GTEST_SKIP() << "run by UpgradeKill.EveryRunLeavesTheFileAsItWasOrUpgraded";
    const int event = qEnvironmentVariableIntValue(KillEvent);
    const int writes = qEnvironmentVariableIntValue(KillWrite);
    db::Connection c;
    db::ConnectParams p;
    p.database = path;
    c.open(p);
    DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
    int seen = 0;
    setup.setCutHook([&](const QString &, const QString &, int) {
        if (++seen != event)
            return;
        if (writes == 0)
            ::kill(::getpid(), SIGKILL);
        g_writesBeforeKill = writes;
    });
    setup.upgrade(c);
}

TEST(UpgradeKill, EveryRunLeavesTheFileAsItWasOrUpgraded)
{
    DbFixture fresh;
    const QStringList made = schemaOf(fresh.connection());
    const QStringList before = previousReleaseSchema();

    // The cut points of a whole upgrade, in order, and the statements that create a table.
    struct Event
    {
        QString point, name;
        int index;
    };
    QList<Event> events;
    {
        QTemporaryDir dir;
        db::Connection c;
        openPreviousRelease(dir.path(), c);
        DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
        setup.setCutHook([&](const QString &point, const QString &name, int index) {
            events.append({point, name, index});
        });
        setup.upgrade(c);
        expectSameSchema(c, made, "the whole upgrade");
    }
    const auto createsTable = [](const Event &e) {
        if (e.point == u"table")
            return true;
        if (e.point != u"noted")
            return false;
        QFile script(DbFixture::scriptsDir() + QLatin1Char('/') + e.name);
        if (!script.open(QIODevice::ReadOnly))
            return false;
        const QList<db::ScriptStatement> statements = db::ScriptRunner::split(QString::fromUtf8(script.readAll()));
        return e.index < statements.size()
            && statements[e.index].sql.simplified().startsWith(QStringLiteral("CREATE TABLE"), Qt::CaseInsensitive);
    };

    // Where to kill: at every cut point of the upgrade's own steps, of the bookkeeping and of the
    // scripts, but where the file is as at another one killed (after a statement's commit, as at
    // the next one's "noted"; a statement after the first of one transaction); inside each new
    // table's commit, at its first and third page write; and at a few of the objects' cut points
    // (made again one like the other).
    struct Kill
    {
        int event;    // 1-based
        int writes;   // 0: at the cut point itself
    };
    QList<Kill> kills;
    QList<int> objects;
    int tables = 0;
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].point == u"object") {
            objects.append(i + 1);
            continue;
        }
        const bool sameTransaction = i > 0 && events[i].point == u"noted" && events[i - 1].point == u"noted"
            && events[i - 1].name == events[i].name;
        if (events[i].point != u"statement" && !sameTransaction)
            kills.append({i + 1, 0});
        if (createsTable(events[i])) {
            ++tables;
            for (const int w : {1, 3})
                kills.append({i + 1, w});
        }
    }
    ASSERT_GE(tables, 4);   // the two bookkeeping tables and the new scripts' tables
    ASSERT_GT(objects.size(), 100);
    for (int part = 0; part <= 5; ++part)
        kills.append({objects[part * (objects.size() - 1) / 5], 0});
    ASSERT_GE(kills.size(), 40);
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers each child takes seconds to start and the loop tens of minutes: there
    // every sixteenth cut point, every one inside the tables' commits, and every one of the run's
    // last eighth, where the file's place is taken (the ordinary build runs all).
    QList<Kill> sampled;
    for (qsizetype i = 0; i < kills.size(); ++i)
        if (i % 16 == 0 || kills[i].writes > 0 || kills[i].event > events.size() * 7 / 8)
            sampled.append(kills[i]);
    kills = sampled;
#endif
    int killed = 0, upgradedAfterKill = 0;
    for (const Kill &k : kills) {
        const Event &e = events[k.event - 1];
        SCOPED_TRACE(QStringLiteral("event %1 (%2 %3 %4), write %5")
                         .arg(k.event).arg(e.point, e.name).arg(e.index).arg(k.writes).toStdString());
        QTemporaryDir dir;
        QString path;
        {
            db::Connection c;
            path = openPreviousRelease(dir.path(), c);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(KillDatabase), path);
        env.insert(QString::fromLatin1(KillEvent), QString::number(k.event));
        env.insert(QString::fromLatin1(KillWrite), QString::number(k.writes));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UpgradeKill.Child")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const bool wasKilled = child.exitStatus() == QProcess::CrashExit;
        if (!wasKilled)
            ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();   // the writes never came: it ended
        killed += wasKilled;

        db::Connection c;
        db::ConnectParams p;
        p.database = path;
        c.open(p);
        const bool upgraded = db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty();
        expectSameSchema(c, upgraded ? made : before);
        if (upgraded) {
            EXPECT_EQ(DatabaseSetup::storedVersion(c).trimmed(), QStringLiteral(VT_VERSION_STRING));
            upgradedAfterKill += wasKilled;
        }
        // A run killed at a new table's first page write, and every eighth other, is finished by
        // the next upgrade.
        if (k.writes == 1 || (&k - kills.data()) % 8 == 0) {
            DatabaseSetup(DbFixture::scriptsDir(), menuAccessIds()).upgrade(c);
            expectSameSchema(c, made);
            EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());
        }
    }
    // The kills happened: inside the commits too (the engine's writes were seen), and after the
    // file's place was taken.
    EXPECT_GE(killed, kills.size() - 2);
    EXPECT_GE(upgradedAfterKill, 1);
    std::printf("upgrade_kill_runs=%d killed=%d cut_points=%d tables=%d\n", int(kills.size()), killed,
                int(events.size()), tables);
}

TEST(SchemaUpgrade, AnAppliedScriptThatChangedIsRefusedNamingItBeforeAnythingChanges)
{
    DbFixture f;
    QTemporaryDir dir;
    const QStringList all = db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir());
    const QString scripts = copyOfTheSchema(dir.path(), all);
    writeFile(scripts + QStringLiteral("/0999_later.sql"), "CREATE TABLE LATER_TABLE (A INTEGER);\n");
    QFile edited(scripts + QLatin1Char('/') + all.at(3));
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write("\n-- edited after it was applied\n");
    edited.close();

    DatabaseSetup setup(scripts, menuAccessIds());
    try {
        setup.upgrade(f.connection());
        ADD_FAILURE() << "the changed script was taken";
    } catch (const DatabaseSetupError &e) {
        EXPECT_TRUE(e.message().contains(all.at(3))) << e.message().toStdString();
    }
    EXPECT_THROW(db::SchemaInstaller(f.connection()).pendingChanges(scripts), db::DbError);
    EXPECT_TRUE(rows(f.connection(), QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LATER_TABLE'")).isEmpty());
    EXPECT_TRUE(DatabaseSetup::workCopiesOf(f.databasePath()).isEmpty());
}
