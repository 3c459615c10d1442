#include "tests/support/SourceTree.h"
#include "tests/support/PrivateServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

namespace {

const QString Script = SourcePath("/tools/fbserver.sh");

} // namespace

PrivateServer::PrivateServer()
{
    QTcpServer probe;   // a free port for the server
    if (probe.listen(QHostAddress::LocalHost))
        m_port = probe.serverPort();
    probe.close();
    start();
}

PrivateServer::~PrivateServer() { stop(); }

bool PrivateServer::start()
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!m_password.isEmpty()) {
        // Started again: the same SYSDBA password, through the environment, never the command line.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VT_FBSERVER_PASSWORD"), m_password);
        p.setProcessEnvironment(env);
    }
    p.start(Script, {QStringLiteral("start"), filePath(QStringLiteral("server")), QString::number(m_port)});
    m_started = m_dir.isValid() && m_port != 0 && p.waitForFinished(30000)
        && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    m_startOutput = QString::fromLocal8Bit(p.readAll());
    QFile pw(filePath(QStringLiteral("server/sysdba.password")));
    if (m_started && pw.open(QIODevice::ReadOnly))
        m_password = QString::fromUtf8(pw.readAll()).trimmed();
    return m_started;
}

void PrivateServer::stop()
{
    QProcess p;
    p.start(Script, {QStringLiteral("stop"), filePath(QStringLiteral("server")), QString::number(m_port)});
    p.waitForFinished(30000);
}

QString PrivateServer::database(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(filePath(file));
}

db::ConnectParams PrivateServer::params(const QString &file, const QString &password) const
{
    db::ConnectParams p;
    p.database = database(file);
    p.user = QStringLiteral("SYSDBA");
    p.password = password;
    return p;
}
