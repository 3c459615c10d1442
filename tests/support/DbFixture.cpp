#include "tests/support/DbFixture.h"

#include "framework/db/SchemaInstaller.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <mutex>
#include <unistd.h>

namespace {

struct Template
{
    std::unique_ptr<QTemporaryDir> dir;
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

// The scripts are applied once per test program; every fixture copies the result.
const Template &schemaTemplate()
{
    static Template t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.dir = std::make_unique<QTemporaryDir>();
        if (!t.dir->isValid())
            throw std::runtime_error("cannot create a temporary folder for the template database");
        t.path = t.dir->filePath(QStringLiteral("template.fdb"));
        db::Connection c;
        c.create(embedded(t.path), createOptions());
        // Until the first scripts land the template is a bare database.
        if (QDir(DbFixture::scriptsDir()).exists())
            t.applied = db::SchemaInstaller(c).apply(DbFixture::scriptsDir());
        c.close();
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
    return QStringLiteral(VT_SOURCE_DIR "/database/scripts");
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
