#include "tests/support/SourceTree.h"
#include "tests/support/DbFixture.h"

#include "framework/db/SchemaInstaller.h"
#include "framework/db/SchemaObjects.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <mutex>
#include <unistd.h>

namespace {

struct Template
{
    QString path;
    QStringList applied;
};

const db::CreateOptions &createOptions()
{
    // Tests need no protection against power loss; unforced writes make them much faster.
    static const db::CreateOptions o = [] {
        db::CreateOptions c;
        c.forcedWrites = false;
        return c;
    }();
    return o;
}

db::ConnectParams embedded(const QString &path)
{
    db::ConnectParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");
    return p;
}

// The name of a template made from the schema as it is now: a digest of every script's and
// object file's name and text, so that a changed or added file makes a new template.
QString schemaDigest(const QStringList &names)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The installer's own tables are part of the template too.
    hash.addData(QByteArray::number(db::SchemaInstaller::BookkeepingLayout));
    for (const QString &name : names) {
        hash.addData(name.toUtf8());
        QFile f(QDir(DbFixture::scriptsDir()).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    const QString objects = db::SchemaInstaller::objectsDirFor(DbFixture::scriptsDir());
    const db::SchemaObjectSet set = db::SchemaObjectSet::read(objects);
    for (const db::SchemaObject &o : set.objects()) {
        hash.addData(o.path.toUtf8());
        hash.addData(o.checksum.toLatin1());
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The scripts are applied once for every test process of the machine: each test runs in its own
// process, so the template lives in a folder of the user's (mode 0700) under the temporary
// folder, made under a lock by the first process that needs it and copied by every fixture.
const Template &schemaTemplate()
{
    static Template t;
    static std::once_flag once;
    std::call_once(once, [] {
        const QDir scripts(DbFixture::scriptsDir());
        const QStringList names = scripts.exists()
            ? scripts.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name) : QStringList();
        const QString folder = QDir::tempPath() + QStringLiteral("/vt-test-templates-%1").arg(geteuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString base = folder + QLatin1Char('/') + schemaDigest(names);
        t.path = base + QStringLiteral(".fdb");
        const QString appliedList = base + QStringLiteral(".applied");
        QLockFile lock(base + QStringLiteral(".lock"));
        lock.setStaleLockTime(10 * 60 * 1000);
        if (!lock.lock())
            throw std::runtime_error("cannot lock the template database");
        if (!QFile::exists(t.path) || !QFile::exists(appliedList)) {
            const QString building = base + QStringLiteral(".building.fdb");
            QFile::remove(building);
            db::Connection c;
            c.create(embedded(building), createOptions());
            // Until the first scripts land the template is a bare database.
            if (scripts.exists())
                t.applied = db::SchemaInstaller(c).apply(DbFixture::scriptsDir());
            c.close();
            QFile list(appliedList);
            if (!list.open(QIODevice::WriteOnly) || list.write(t.applied.join(QLatin1Char('\n')).toUtf8()) < 0)
                throw std::runtime_error("cannot write the template database's script list");
            list.close();
            QFile::remove(t.path);
            if (!QFile::rename(building, t.path))
                throw std::runtime_error("cannot store the template database");
        } else {
            QFile list(appliedList);
            if (!list.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the template database's script list");
            const QString text = QString::fromUtf8(list.readAll());
            t.applied = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
        }
    });
    return t;
}

} // namespace

void DbFixture::prepareEnvironment()
{
    if (geteuid() != 0 && qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString lock = QDir::tempPath() + QStringLiteral("/vt-firebird-lock-%1").arg(geteuid());
        QDir().mkpath(lock);
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    }
}

DbFixture::DbFixture(Schema schema)
{
    prepareEnvironment();
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the test database");
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    if (schema == Schema::Empty) {
        m_conn.create(params(), createOptions());
        return;
    }
    const Template &t = schemaTemplate();
    if (!QFile::copy(t.path, m_path))
        throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    m_conn.open(params());
}

DbFixture::~DbFixture()
{
    try {
        m_conn.close();
    } catch (...) {
    }
}

db::ConnectParams DbFixture::params() const
{
    return embedded(m_path);
}

QString DbFixture::scriptsDir()
{
    return SourcePath("/database/scripts");
}

QStringList DbFixture::appliedScripts()
{
    return schemaTemplate().applied;
}

void DbTest::SetUp()
{
    m_fixture = std::make_unique<DbFixture>();
}

void DbTest::TearDown()
{
    m_fixture.reset();
}
