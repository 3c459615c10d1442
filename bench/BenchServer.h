#pragma once
// PrivateServer, a private Firebird server on the loopback for the benches' server cases
// (tools/fbserver.sh), and requestsSentTo, the requests sent to it so far.

#include "tests/support/SourceTree.h"
#include "framework/db/Connection.h"
#include "tests/support/ServerRequests.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <optional>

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
        p.start(SourcePath("/tools/fbserver.sh"),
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
        p.start(SourcePath("/tools/fbserver.sh"),
                {QStringLiteral("stop"), m_folder, QString::number(m_port)});
        p.waitForFinished(60000);
    }
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    const QString &output() const { return m_output; }
    // The CPU clock of the server process (the one fbguard watches), for CpuMs; none when it
    // cannot be had.
    std::optional<clockid_t> cpuClock() const
    {
        QFile f(m_folder + QStringLiteral("/server.pid"));
        clockid_t clock{};
        if (!f.open(QIODevice::ReadOnly) || clock_getcpuclockid(pid_t(f.readAll().trimmed().toLongLong()), &clock) != 0)
            return std::nullopt;
        return clock;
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

} // namespace benchserver
