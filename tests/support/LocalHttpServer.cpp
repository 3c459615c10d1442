#include "tests/support/SourceTree.h"
#include "tests/support/LocalHttpServer.h"

#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

QByteArray readSupportFile(const char *name)
{
    QFile f(SourcePath("/tests/support/tls/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(bool tls, QObject *parent) : QTcpServer(parent), m_tls(tls)
{
    listen(QHostAddress::LocalHost, 0);
}

void LocalHttpServer::answer(const QByteArray &path, const Answer &a)
{
    m_answers.insert(path, a);
}

QUrl LocalHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(serverPort())
                    .arg(path));
}

int LocalHttpServer::requestCount(const QByteArray &path) const
{
    int n = 0;
    for (const Request &r : requests)
        if (r.path == path)
            ++n;
    return n;
}

QSslCertificate LocalHttpServer::TestCertificate()
{
    return QSslCertificate(readSupportFile("test-127.0.0.1.crt"), QSsl::Pem);
}

void LocalHttpServer::TrustTestCertificate()
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    if (!c.caCertificates().contains(TestCertificate()))
        c.addCaCertificate(TestCertificate());
    QSslConfiguration::setDefaultConfiguration(c);
}

quint16 LocalHttpServer::ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LocalHttpServer::incomingConnection(qintptr handle)
{
    if (!m_tls) {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        serve(socket);
        return;
    }
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    socket->setLocalCertificate(TestCertificate());
    socket->setPrivateKey(QSslKey(readSupportFile("test-127.0.0.1.key"), QSsl::Rsa, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    serve(socket);
    socket->startServerEncryption();
}

void LocalHttpServer::serve(QTcpSocket *socket)
{
    auto *buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++connectionsClosed; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        if (buffer->contains("\r\n\r\n"))
            return;   // one request per connection
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1).split('?').value(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        requests.append(r);
        reply(socket, r);
    });
}

void LocalHttpServer::reply(QTcpSocket *socket, const Request &request)
{
    const Answer a = m_answers.value(request.path, Answer{404, "nada aqui"});
    if (a.never)
        return;
    QPointer<QTcpSocket> target(socket);
    auto send = [target, a] {
        if (!target)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
        out += "Content-Type: " + a.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        for (const auto &[name, value] : a.headers)
            out += name + ": " + value + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += a.cutMidBody ? a.body.left(a.body.size() / 2) : a.body;
        target->write(out);
        target->disconnectFromHost();
    };
    if (a.delayMs > 0)
        QTimer::singleShot(a.delayMs, socket, send);
    else
        send();
}
