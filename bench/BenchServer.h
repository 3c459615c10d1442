#pragma once
// PrivateServer, a private Firebird server on the loopback for the benches' server cases
// (tools/fbserver.sh), requestsSentTo, the requests sent to it so far, and cpuNsOf, the CPU time
// a process (the bench, its server) has had so far.

#include "framework/db/Connection.h"
#include "tests/support/ServerRequests.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace benchserver {

// A private Firebird server in a folder of the bench's, stopped when this goes (a failure
// included).
class PrivateServer
{
public:
    explicit PrivateServer(const QString &folder) : m_folder(folder)
    {
        m_port = freePort();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VT_SOURCE_DIR "/tools/fbserver.sh"),
                {QStringLiteral("start"), m_folder, QString::number(m_port)});
        m_started = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_output = QString::fromLocal8Bit(p.readAll()).trimmed();
        QFile pw(m_folder + QStringLiteral("/sysdba.password"));
        if (m_started && pw.open(QIODevice::ReadOnly))
            m_password = QString::fromUtf8(pw.readAll()).trimmed();
    }
    ~PrivateServer()
    {
        QProcess p;
        p.start(QStringLiteral(VT_SOURCE_DIR "/tools/fbserver.sh"),
                {QStringLiteral("stop"), m_folder, QString::number(m_port)});
        p.waitForFinished(60000);
    }
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    const QString &output() const { return m_output; }
    // The server process's id (the one fbguard watches), 0 when unknown.
    qint64 pid() const
    {
        QFile f(m_folder + QStringLiteral("/server.pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    db::ConnectParams params(const QString &file) const
    {
        db::ConnectParams p;
        p.database = QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file);
        p.user = QStringLiteral("SYSDBA");
        p.password = m_password;
        return p;
    }

private:
    static quint16 freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        quint16 port = 0;
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (s >= 0)
            ::close(s);
        return port;
    }

    QString m_folder, m_password, m_output;
    quint16 m_port = 0;
    bool m_started = false;
};

using ::requestsSentTo;   // tests/support/ServerRequests.h

// The CPU time the threads of process `pid` have had so far, in ns (the kernel's count in
// /proc/<pid>/task/<tid>/schedstat), 0 when it cannot be read.
inline qint64 cpuNsOf(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

} // namespace benchserver
