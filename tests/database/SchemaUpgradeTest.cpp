// A database made from the tree and one upgraded to it from an earlier version hold the same
// schema; an upgrade makes again only the procedures whose file changed (and their users).

#include "database/MenuAccessIds.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/Statement.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
