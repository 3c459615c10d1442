#pragma once
// LocalHttpServer, a small HTTP server on 127.0.0.1 for tests that talk to "the maker's servers":
// canned answers per path (status, body, extra headers), an answer held back for a while or never
// given, a body cut in the middle, plain or TLS (a self-signed certificate for 127.0.0.1 kept
// beside this file), and the requests it saw. Each connection carries one request and is then
// closed.
//
//   LocalHttpServer server;
//   server.answer("/update/update.txt", {200, "[update]\r\nkolvar=1.0.0.1\r\n"});
//   QUrl url = server.url("/update/update.txt");
//   ... server.requestCount("/update/update.txt") ...

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QTcpServer>
#include <QUrl>

class LocalHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;   // besides Content-Length and Connection
        int delayMs = 0;             // wait before answering
        bool never = false;          // accept the request and never answer
        bool cutMidBody = false;     // announce the whole body, send half, close
        QByteArray contentType = "text/plain; charset=windows-1252";
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;   // names in lower case
    };

    // Listens on 127.0.0.1 on a free port; with tls, speaks https with the test certificate.
    explicit LocalHttpServer(bool tls = false, QObject *parent = nullptr);

    // The answer for a path (the path as requested, without the query); paths without one
    // get 404.
    void answer(const QByteArray &path, const Answer &a);
    QUrl url(const QString &path) const;
    quint16 port() const { return serverPort(); }

    QList<Request> requests;
    int requestCount(const QByteArray &path) const;
    // Connections that ended, closed by either side (an aborted request's among them).
    int connectionsClosed = 0;

    // The certificate the TLS server presents; a client trusts it through
    // TrustTestCertificate().
    static QSslCertificate TestCertificate();
    // Adds the test certificate to the default TLS configuration's authorities.
    static void TrustTestCertificate();

    // A port on 127.0.0.1 where nothing listens.
    static quint16 ClosedPort();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QTcpSocket *socket);
    void reply(QTcpSocket *socket, const Request &request);

    bool m_tls;
    QHash<QByteArray, Answer> m_answers;
};
