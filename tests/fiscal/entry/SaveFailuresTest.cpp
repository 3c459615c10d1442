// A services document's save that fails on one of its parts, over the embedded engine and over a
// server (a private one on 127.0.0.1, tools/fbserver.sh), where the tax lines, items and parcel
// reach the server together: a tax line that fails among them is still told as "Erro ao salvar
// impostos! " with the database's text, a failing item is not, a document typed twice gets its
// duplicate message, nothing is kept (the month's status among it), and the save goes through
// once the cause is gone. Also, on the same two engines: a month's status read with no
// transaction open is one request over the server.

#include "fiscal/entry/ServicesIssuedScreen.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"
#include "framework/routines/Errors.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/ServerRequests.h"

#include <QAction>
#include <QFile>

namespace {

enum class Backend { Embedded, Server };

class SaveFailures : public SalesServicesTest, public ::testing::WithParamInterface<Backend>
{
protected:
    static void SetUpTestSuite() { s_server = new PrivateServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        SalesServicesTest::SetUp();
        if (GetParam() == Backend::Embedded)
            return;
        if (!s_server->started())
            GTEST_SKIP() << "the private Firebird server did not start: " << s_server->startOutput().toStdString();
        // The seeded database handed to the server, the program and the test's own connection
        // reopened on it.
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        dm().ValtriServer->Close();
        conn().close();
        const QString name = QStringLiteral("falhas_%1.fdb").arg(++s_databases);
        ASSERT_TRUE(QFile::copy(fixture().databasePath(), s_server->filePath(name)));
        conn().open(s_server->params(name));
        dm().ValtriServer->Open(s_server->params(name));
        ASSERT_TRUE(dm().conn().isRemote());
        CreateFiscalModule();
    }

    // A new document typed on `s`, or on a screen opened for it.
    TDlgServico *document(int number, TDlgServico *s = nullptr)
    {
        if (!s)
            s = open<TDlgServico>();
        s->acNew->trigger();
        MemoryDataSet &h = *s->defTable;
        set(h, "LA_ESPECIE", QStringLiteral("NFS"));
        set(h, "LA_SERIE", QStringLiteral("1"));
        set(h, "LA_NOTA_FISCAL_INICIAL", number);
        set(h, "ID_REPRESENTANTE", 1);
        set(h, "LA_SAIDA", QDate(2024, 3, 5));
        set(h, "LA_SITUACAO", QStringLiteral("P"));
        for (const auto &[product, value] : {std::pair{1, "1.000,00"}, {2, "500,00"}}) {
            s->AppendDetail(s->qryServicos);
            set(*s->qryServicos, "ID_PRODUTO", product);
            set(*s->qryServicos, "IT_VALOR", QVariant::fromValue(BR(value)));
            s->qryServicos->post();
        }
        return s;
    }
    // "documents|tax lines|items|parcels" stored.
    QString stored()
    {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(count(QStringLiteral("select count(*) from lancamento_servico")))
            .arg(count(QStringLiteral("select count(*) from item_lancamento_servico")))
            .arg(count(QStringLiteral("select count(*) from item_servico")))
            .arg(count(QStringLiteral("select count(*) from parcela_servico")));
    }

    // What `documents` saved documents of two items each store.
    static QString saved(int documents)
    {
        return QStringLiteral("%1|%1|%2|%1").arg(documents).arg(2 * documents);
    }

    static inline PrivateServer *s_server = nullptr;
    static inline int s_databases = 0;
};

TEST_P(SaveFailures, AFailingPartIsToldAsAloneAndNothingIsKept)
{
    // Changes of the schema through the program's own connection, which sees them at once.
    auto ddl = [this](const QString &sql) { dm().conn().executeImmediate(sql); };
    ddl(QStringLiteral("create exception e_test 'falha de teste'"));
    const struct
    {
        const char *name;
        const char *table;
        bool toldAsTaxLine;
    } cases[] = {
        {"the header", "lancamento_servico", false},
        {"a tax line", "item_lancamento_servico", true},
        {"an item", "item_servico", false},
        {"the parcel", "parcela_servico", false},
    };
    int number = 200, done = 0;
    const QDate march(2024, 3, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The month assessed: the save sends it back to "0", in its own transaction.
        sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, march, u'2');
        auto *s = document(++number);
        ASSERT_EQ(s->qryItem->recordCount(), 1) << "the ISS line made from the items";
        ddl(QStringLiteral("create trigger t_fail for %1 before insert as begin exception e_test; end")
                 .arg(QLatin1String(c.table)));
        const qsizetype shown = boxes.texts().size();
        s->acSave->trigger();
        EXPECT_TRUE(s->defTable->isEditing());
        EXPECT_FALSE(dm().ValtriServer->InTransaction());
        EXPECT_EQ(stored().toStdString(), saved(done).toStdString());
        EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, march), QChar(u'2'));
        const QString told = boxes.texts().size() > shown ? boxes.texts().last() : QString();
        if (c.toldAsTaxLine) {
            EXPECT_TRUE(told.startsWith(QStringLiteral("Erro ao salvar impostos! "))) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("falha de teste"))) << told.toStdString();
        } else {
            EXPECT_FALSE(told.contains(QStringLiteral("Erro ao salvar impostos!"))) << told.toStdString();
            const QStringList l = listed(*s);
            EXPECT_TRUE(l.size() == 1 && l[0].startsWith(QString::fromUtf8(sysmsg::CriticalError))
                        && l[0].contains(QStringLiteral("falha de teste")))
                << l.join(" | ").toStdString();
        }
        ddl(QStringLiteral("drop trigger t_fail"));
        s->acSave->trigger();
        EXPECT_EQ(stored().toStdString(), saved(++done).toStdString()) << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, march), QChar(u'0'));
    }
}

TEST_P(SaveFailures, ADocumentTypedTwiceGetsItsDuplicateMessage)
{
    auto *first = document(300);
    first->acSave->trigger();
    ASSERT_EQ(stored(), QStringLiteral("1|1|2|1")) << listed(*first).join(" | ").toStdString();
    auto *again = document(300);
    again->acSave->trigger();
    EXPECT_TRUE(again->defTable->isEditing());
    EXPECT_EQ(stored(), QStringLiteral("1|1|2|1"));
    const QStringList l = listed(*again);
    ASSERT_EQ(l.size(), 1) << l.join(" | ").toStdString();
    EXPECT_EQ(again->defTable->Errors().Items(0).Kind, rekDuplicate);
    EXPECT_TRUE(again->defTable->Errors().Items(0).Ignorable);
    EXPECT_EQ(l[0], QStringLiteral("Já existe um registro com o(s) mesmo(s) valor(es) do(s) campo(s) "
                                   "[Espécie,Série,Número Inicial ]"))
        << l[0].toStdString();
    // Ignored, the second one is saved with its own rows.
    again->defTable->IgnoreErrors();
    again->acSave->trigger();
    EXPECT_EQ(stored(), QStringLiteral("2|2|4|2")) << listed(*again).join(" | ").toStdString();
}

TEST_P(SaveFailures, ANewDocumentsNumberIsCheckedInItsInsertsRequest)
{
    auto *first = document(300);
    first->acSave->trigger();
    ASSERT_EQ(stored(), QStringLiteral("1|1|2|1")) << listed(*first).join(" | ").toStdString();
    if (GetParam() == Backend::Embedded)
        return;
    // The next numbers on the same screen. From the third on (its statements prepared by now,
    // and the connection's transaction that commits what it runs started by the second): the
    // header's insert with its number's check and the month's status, its rows and the change
    // log, all in one request that commits them (the header's key was taken ahead with the
    // first document's).
    for (int number : {301, 302}) {
        document(number, first);
        first->acSave->trigger();
    }
    document(303, first);
    const quint16 port = quint16(s_server->port());
    const qint64 before = requestsSentTo(port);
    first->acSave->trigger();
    const qint64 sent = requestsSentTo(port) - before;
    EXPECT_EQ(stored(), QStringLiteral("4|4|8|4")) << listed(*first).join(" | ").toStdString();
    EXPECT_EQ(sent, 1);
    // The keys taken ahead are the generator's next numbers, in order, and the rows have their
    // document's.
    auto keyOf = [&](int number) {
        return count(QStringLiteral("select id_lancamento from lancamento_servico where la_nota_fiscal_inicial = %1")
                         .arg(number));
    };
    for (int number : {301, 302, 303})
        EXPECT_EQ(keyOf(number), keyOf(number - 1) + 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_servico where id_lancamento = %1")
                        .arg(keyOf(303))),
              1);
}

TEST_P(SaveFailures, AHeaderRefusedFromTheFourthSaveOnIsToldAsTheHeaders)
{
    // From a screen's third save on, over a server, the header's insert waits for the tax lines'
    // request and goes in it: a refusal of the header was told as a tax line's
    // ("Erro ao salvar impostos! "). It is the header's, as on the first save.
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    dm().conn().executeImmediate(QStringLiteral(
        "create trigger t_fail for lancamento_servico before insert as"
        " begin if (new.la_nota_fiscal_inicial = 503) then exception e_test; end"));
    TDlgServico *s = nullptr;
    for (int number : {500, 501, 502}) {
        s = document(number, s);
        s->acSave->trigger();
    }
    ASSERT_EQ(stored(), saved(3)) << listed(*s).join(" | ").toStdString();
    document(503, s);
    const qsizetype shown = boxes.texts().size();
    s->acSave->trigger();
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_EQ(stored(), saved(3));
    for (qsizetype i = shown; i < boxes.texts().size(); ++i)
        EXPECT_FALSE(boxes.texts()[i].contains(QStringLiteral("Erro ao salvar impostos!"))) << boxes.texts()[i].toStdString();
    const QStringList l = listed(*s);
    EXPECT_TRUE(l.size() == 1 && l[0].startsWith(QString::fromUtf8(sysmsg::CriticalError))
                && l[0].contains(QStringLiteral("falha de teste")))
        << l.join(" | ").toStdString();
    // Another number goes through.
    set(*s->defTable, "LA_NOTA_FISCAL_INICIAL", 504);
    s->acSave->trigger();
    EXPECT_EQ(stored(), saved(4)) << listed(*s).join(" | ").toStdString();
}

TEST_P(SaveFailures, ADeleteWhoseMonthResetFailsLeavesTheDocument)
{
    // The month's reset used to run in a transaction of its own after the delete had committed:
    // a reset that failed left the document gone and its month still "assessed".
    auto *s = document(600);
    s->acSave->trigger();
    ASSERT_EQ(stored(), saved(1)) << listed(*s).join(" | ").toStdString();
    s->acCancel->trigger();
    const QDate march(2024, 3, 1);
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, march, u'2');
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    dm().conn().executeImmediate(QStringLiteral(
        "create trigger t_fail for situacao_apuracao_pendente before insert as begin exception e_test; end"));
    boxes.answers = {MessageBoxProvider::Yes};
    s->acDelete->trigger();
    EXPECT_EQ(stored(), saved(1));
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, march), QChar(u'2'));
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_FALSE(s->defTable->isEmpty());
    EXPECT_TRUE(listed(*s).join(" | ").contains(QStringLiteral("falha de teste"))) << listed(*s).join(" | ").toStdString();

    dm().conn().executeImmediate(QStringLiteral("drop trigger t_fail"));
    boxes.answers = {MessageBoxProvider::Yes};
    s->acDelete->trigger();
    EXPECT_EQ(stored(), saved(0)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, march), QChar(u'0'));
}

TEST_P(SaveFailures, AMonthsStatusIsReadInOneRequest)
{
    // Read with no transaction open, as the books and the close ask it: the statement commits as
    // it runs, so over a server no request starts or ends a transaction around it.
    TsysDataModules_Fiscal &f = *sysDataModules_Fiscal;
    const QDate march(2024, 3, 1);
    f.Set_SituacaoApuracao(1, 1, march, QLatin1Char('2'));
    ASSERT_FALSE(dm().conn().inTransaction());
    EXPECT_EQ(f.Get_SituacaoApuracao(1, 1, march), QLatin1Char('2'));   // its statement prepared
    f.Set_SituacaoApuracao(1, 1, march, QLatin1Char('1'));
    const quint16 port = GetParam() == Backend::Server ? quint16(s_server->port()) : 0;
    const qint64 before = port ? requestsSentTo(port) : 0;
    EXPECT_EQ(f.Get_SituacaoApuracao(1, 1, march), QLatin1Char('1'));
    if (port)
        EXPECT_EQ(requestsSentTo(port) - before, 1);
    EXPECT_FALSE(dm().conn().inTransaction());
}

TEST_P(SaveFailures, AScreenReadsWhatItOpensWithInOneTransaction)
{
    // The engine's count of transactions started, read by the test's own connection (one more
    // for each reading).
    auto next = [this] { return count(QStringLiteral("select mon$next_transaction from mon$database")); };
    open<TDlgServico>();   // the statements of such a screen prepared once
    const qint64 before = next();
    auto *s = open<TDlgServico>();
    const qint64 started = next() - before - 1;
    // Its record, details, look-ups and parameters: one transaction for them all (over a
    // server, the kept one, which may need none started); its details open empty, as no
    // document is shown yet, and take a new document's rows.
    EXPECT_LE(started, 1);
    for (TDetailQuery *d : {s->qryItem, s->qryServicos})
        EXPECT_TRUE(d->isActive() && d->isEmpty()) << d->objectName().toStdString();
    EXPECT_GT(s->qryImposto->recordCount(), 0);
    document(400, s);
    s->acSave->trigger();
    EXPECT_EQ(stored(), saved(1)) << listed(*s).join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, SaveFailures, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend> &i) {
                             return std::string(i.param == Backend::Embedded ? "Embedded" : "Server");
                         });

} // namespace
