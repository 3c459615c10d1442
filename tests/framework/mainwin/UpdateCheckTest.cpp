// The update checker without widgets: versions compared number by number, the links it may
// offer, the installed versions it reads, and the bounded download from a local server.

#include "UpdateFixture.h"

#include <QTest>

namespace {

const QString kDownload = QStringLiteral("Clique aqui para baixar a versão ");
const QString kUpToDate = QStringLiteral("versão não precisa de atualização !");
const QString kInvalid = QStringLiteral("arquivo de comparação inválido !");
const QString kNotDetected = QStringLiteral("versão atual não detectada !");

TEST(UpdateCompare, InstalledAgainstListed)
{
    const QString link = QStringLiteral("https://www.valtri.com.br/d/x.exe");
    struct Case
    {
        const char *installed;
        const char *listed;
        QString link;
        QString text;
        bool offered;
    };
    const Case cases[] = {
        // Compared as texts, 2.5.1.9 would pass for newer than 2.5.1.10.
        {"2.5.1.9", "2.5.1.10", link, kDownload + "2.5.1.10", true},
        {"2.5.1.10", "2.5.1.10", link, kUpToDate, false},
        {"2.5.2.0", "2.5.1.10", link, kUpToDate, false},
        {"2.5.1.9", "", link, kInvalid, false},
        {"2.5.1.9", "null", link, kInvalid, false},
        {"2.5.1.9", "2.5.x", link, kInvalid, false},
        {"2.5.1.9", "2.5.1", link, kInvalid, false},
        {"2.5.1.9", "2.5.1.99999", link, kInvalid, false},
        {"2.5.1.9", "2.5.1.10", QStringLiteral("file:///etc/passwd"), kInvalid, false},
        // Not installed: any listed version is newer; a product not listed stays undetected.
        {"0.0.0.0", "1.0.0.0", link, kDownload + "1.0.0.0", true},
        {"0.0.0.0", "", link, kNotDetected, false},
        {"0.0.0.0", "null", link, kNotDetected, false},
        {"0.0.0.0", "2.5.x", link, kInvalid, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " / " + c.listed);
        const UpdateRow before = InstalledRow(QStringLiteral("kolvar"), QString::fromLatin1(c.installed));
        const UpdateRow after = CompareRow(before, QString::fromLatin1(c.listed), c.link);
        EXPECT_EQ(after.text, c.text);
        EXPECT_EQ(after.enabled, c.offered);
        EXPECT_EQ(after.link, c.offered ? c.link : QString());
        EXPECT_EQ(after.installed, QString::fromLatin1(c.installed));
    }
}

TEST(UpdateCompare, OnlyAbsoluteWebAddressesAreOffered)
{
    const struct
    {
        QString link;
        bool offered;
    } cases[] = {
        {QStringLiteral("https://www.valtri.com.br/d/pelmora.exe"), true},
        {QStringLiteral("http://www.valtri.com.br/d/pelmora.exe"), true},
        {QStringLiteral("HTTPS://www.valtri.com.br/d/pelmora.exe"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("/d/pelmora.exe"), false},
        {QStringLiteral("d/pelmora.exe"), false},
        {QStringLiteral("https:///semhost"), false},
        {QStringLiteral("ftp://www.valtri.com.br/d/pelmora.exe"), false},
        {QStringLiteral("https://www.valtri.com.br/") + QString(300 - 26, u'a'), false},
        {QStringLiteral("https://www.valtri.com.br/") + QString(255 - 26, u'a'), true},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsOfferableLink(c.link), c.offered) << c.link.left(60).toStdString() << " " << c.link.size();
}

TEST(UpdateCompare, WholeFiles)
{
    const QList<UpdateRow> installed = {InstalledRow("kolvar", "1.2.3.4"), InstalledRow("pagon", "0.0.0.0"),
                                        InstalledRow("pelmora", "2.5.1.9"), InstalledRow("zimber", "3.0.0.1")};
    const struct
    {
        const char *name;
        QByteArray body;
        QStringList texts;
    } cases[] = {
        {"last line without a line feed", "[link]\nzimber=https://x.example/z\n[update]\nzimber=3.0.0.2",
         {kInvalid, kNotDetected, kInvalid, kDownload + "3.0.0.2"}},
        {"CR LF lines", "[update]\r\npelmora=2.5.1.10\r\n[link]\r\npelmora=http://x.example/p\r\n",
         {kInvalid, kNotDetected, kDownload + "2.5.1.10", kInvalid}},
        {"not an ini file", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {kInvalid, kInvalid, kInvalid, kInvalid}},
        {"text without sections", "kolvar=9.9.9.9\n", {kInvalid, kInvalid, kInvalid, kInvalid}},
        {"empty", "", {kInvalid, kNotDetected, kInvalid, kInvalid}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateFixture::texts(CompareUpdateFile(installed, c.body)), c.texts);
    }
}

class UpdateCheckTest : public UpdateFixture
{
protected:
    // Runs a check to its end.
    bool run(UpdateCheck &check, QList<int> *steps = nullptr)
    {
        QSignalSpy finished(&check, &UpdateCheck::Finished);
        QSignalSpy stepSpy(&check, &UpdateCheck::StepDone);
        check.Start();
        EXPECT_TRUE(finished.wait(10000));
        if (steps)
            for (const QList<QVariant> &s : stepSpy)
                steps->append(s.at(0).toInt());
        EXPECT_FALSE(check.Running());
        return !finished.isEmpty() && finished.first().at(0).toBool();
    }
};

TEST_F(UpdateCheckTest, InstalledVersionsComeFromTheProgramFiles)
{
    installUsual();
    install(QStringLiteral("Pagon/VtPagon"), "");   // a file of that name without our marker
    UpdateCheck check(settings(QUrl()));
    EXPECT_EQ(check.ProgramFileOf(UpdateCheck::Products()[2]), m_root.filePath("Pelmora/VtPelmora"));
    EXPECT_EQ(check.ProgramFileOf(UpdateCheck::Products()[0]), m_root.filePath("Kolvar/VtKolvar"));
    const QList<UpdateRow> rows = check.InstalledRows();
    EXPECT_EQ(texts(rows), (QStringList{"Versão atual => 1.2.3.4", kNotDetected, "Versão atual => 2.5.1.9",
                                        "Versão atual => 3.0.0.1"}));
    EXPECT_EQ(rows[1].installed, "0.0.0.0");
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_TRUE(rows[0].enabled);

    // The row of this system reads this program's own file, wherever it is.
    auto s = settings(QUrl());
    install(QStringLiteral("elsewhere/bin/prog"), "7.0.0.0");
    s.programFile = m_root.filePath(QStringLiteral("elsewhere/bin/prog"));
    EXPECT_EQ(UpdateCheck(s).InstalledRows()[2].text, "Versão atual => 7.0.0.0");
    EXPECT_EQ(UpdateCheck(s).InstalledRows()[0].text, kNotDetected);
}

TEST_F(UpdateCheckTest, DownloadsAndCompares)
{
    installUsual();
    LocalHttpServer server;
    // A line across byte 1025 of the body, which the old reader cut into 1025-byte blocks.
    QByteArray big = "[update]\r\n";
    while (big.size() < 1010)
        big += "; comentario do servidor de atualizacao\r\n";
    big = big.left(1010) + "\r\npelmora=2.5.1.10\r\n[link]\r\npelmora=https://www.valtri.com.br/d/pelmora-2.5.1.10.exe";
    ASSERT_LT(big.indexOf("pelmora=2.5.1.10"), 1025);
    ASSERT_GT(big.indexOf("pelmora=2.5.1.10") + 16, 1025);

    const struct
    {
        const char *name;
        QByteArray body;
        QStringList texts;
    } cases[] = {
        {"all products", updateFile(), {kDownload + "1.2.3.10", kDownload + "4.0.0.0", kUpToDate, kUpToDate}},
        {"LF lines, no final line feed", updateFile("\n").chopped(1),
         {kDownload + "1.2.3.10", kDownload + "4.0.0.0", kUpToDate, kUpToDate}},
        {"a line across byte 1025", big, {kInvalid, kNotDetected, kDownload + "2.5.1.10", kInvalid}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/update/update.txt", {200, c.body});
        UpdateCheck check(settings(server.url("/update/update.txt")));
        QList<int> steps;
        EXPECT_TRUE(run(check, &steps)) << check.ErrorMessage().toStdString();
        EXPECT_EQ(steps, (QList<int>{UpdateCheck::Connect, UpdateCheck::Download, UpdateCheck::Compare,
                                     UpdateCheck::Disconnect}));
        EXPECT_EQ(texts(check.Rows()), c.texts);
    }
    UpdateCheck check(settings(server.url("/update/update.txt")));
    server.answer("/update/update.txt", {200, big});
    ASSERT_TRUE(run(check));
    EXPECT_EQ(links(check.Rows())[2], "https://www.valtri.com.br/d/pelmora-2.5.1.10.exe");

    // A fresh read, named after the guide, every time.
    const LocalHttpServer::Request &r = server.requests.last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.value("user-agent"), QStringLiteral("Verificar atualização").toUtf8());
    EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    const int before = server.requestCount("/update/update.txt");
    ASSERT_TRUE(run(check));
    EXPECT_EQ(server.requestCount("/update/update.txt"), before + 1);
}

TEST_F(UpdateCheckTest, FailuresGiveTheirMessageAndKeepTheInstalledRows)
{
    installUsual();
    LocalHttpServer server;
    LocalHttpServer plain;
    LocalHttpServer tls(true);
    LocalHttpServer::TrustTestCertificate();
    const QString site = QStringLiteral(" Por favor, veja no site www.valtri.com.br");
    const QString siteMessage = QStringLiteral("Não foi possivel verificar o site de atualização.") + site;
    const QString urlMessage = QStringLiteral("Não foi possivel verificar a URL de atualização.") + site;
    const QString updateMessage = QStringLiteral("Não foi possivel verificar a atualização.") + site;

    LocalHttpServer::Answer slow{200, updateFile()};
    slow.never = true;
    LocalHttpServer::Answer cut{200, updateFile() + QByteArray(400, ';')};
    cut.cutMidBody = true;
    LocalHttpServer::Answer toPlain{302, "movido"};
    toPlain.headers = {{"Location", plain.url("/update/update.txt").toEncoded()}};
    plain.answer("/update/update.txt", {200, updateFile()});
    server.answer("/slow", slow);
    server.answer("/cut", cut);
    server.answer("/big", {200, updateFile() + QByteArray(70 * 1024, ';')});
    server.answer("/huge", {200, updateFile() + QByteArray(2 * 1024 * 1024, ';')});
    server.answer("/error", {500, "erro"});
    tls.answer("/update/update.txt", toPlain);

    const struct
    {
        const char *name;
        QUrl url;
        QString message;
        QList<int> steps;
        int timeoutMs = 10000; // only the silent server waits for the timeout; a TLS handshake under the sanitizers can take longer than it
    } cases[] = {
        {"not found", server.url("/nada.txt"), urlMessage, {}},
        {"server error", server.url("/error"), urlMessage, {}},
        {"closed port", QUrl(QStringLiteral("http://127.0.0.1:%1/update/update.txt").arg(LocalHttpServer::ClosedPort())),
         siteMessage, {}},
        {"no answer", server.url("/slow"), siteMessage, {}, 400},
        {"cut in the middle", server.url("/cut"), updateMessage, {UpdateCheck::Connect}},
        {"over the size cap", server.url("/big"), updateMessage, {UpdateCheck::Connect}},
        {"2 MB", server.url("/huge"), updateMessage, {UpdateCheck::Connect}},
        {"redirect from https to http", tls.url("/update/update.txt"), urlMessage, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings(c.url);
        s.timeoutMs = c.timeoutMs;
        UpdateCheck check(s);
        QList<int> steps;
        EXPECT_FALSE(run(check, &steps));
        EXPECT_EQ(check.ErrorMessage(), c.message);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(texts(check.Rows()), texts(check.InstalledRows()));
    }
    EXPECT_EQ(tls.requestCount("/update/update.txt"), 1);
    EXPECT_EQ(plain.requestCount("/update/update.txt"), 0) << "the insecure redirect is not followed";

    // The same https server giving the file itself is fine.
    tls.answer("/update/update.txt", {200, updateFile()});
    UpdateCheck check(settings(tls.url("/update/update.txt")));
    EXPECT_TRUE(run(check)) << check.ErrorMessage().toStdString();
    EXPECT_EQ(links(check.Rows())[0], "https://www.valtri.com.br/d/kolvar.exe");
}

TEST_F(UpdateCheckTest, AbortLeavesNoReport)
{
    installUsual();
    LocalHttpServer server;
    LocalHttpServer::Answer slow{200, updateFile()};
    slow.never = true;
    server.answer("/slow", slow);
    UpdateCheck check(settings(server.url("/slow")));
    QSignalSpy finished(&check, &UpdateCheck::Finished);
    check.Start();
    EXPECT_TRUE(check.Running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
    check.Abort();
    EXPECT_FALSE(check.Running());
    // Once the abort has closed the connection, the reply has nothing more to say.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionsClosed == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.isEmpty());
}

} // namespace
