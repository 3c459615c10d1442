// The log viewer: its default period, its filters and orders, and the screen itself.

#include "RegisterFixture.h"

#include "framework/register/LogViewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTableView>

namespace {

// Adds five log lines around one month: four within the period, one a second before the month
// starts, and one whose table name is in lower case.
class LogViewerTest : public RegisterTest
{
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        // (id, user, machine time, table)
        addLog(ana, QDateTime(QDate(2024, 3, 1), QTime(0, 0, 30)), "CADTESTE");   // the month's first minute
        addLog(bia, QDateTime(QDate(2024, 3, 10), QTime(9, 0)), "USUARIO");
        addLog(ana, QDateTime(QDate(2024, 3, 5), QTime(18, 0)), "CADTESTE");
        // One second before the period starts, so it must be left out.
        addLog(bia, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), "CADTESTE");   // last month
        // At 23:59:59.500 it is included only because the default period ends at .999.
        addLog(ana, QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59, 500)), "cadteste");   // the last instant
    }
    void addLog(int user, const QDateTime &when, const QString &table)
    {
        db::callProcedure(conn(), "SP_INSERT_LOG_RECORD",
                          {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_USUARIO", user}, {"PLG_DATA_MAQ", when},
                           {"PLG_TABELA", table}, {"PLG_HISTORICO", QStringLiteral("Inclusão: [Nome:=%1]").arg(table)}});
        ++logs;
    }
    // The machine times found, as "dd hh:mm" (day of month and time).
    QStringList run(const LogFilter &f)
    {
        SqlQuery q(&sysDataModules->conn());
        BuildLogSQL(f).assignTo(q);
        q.open();
        QStringList l;
        for (int i = 0; i < q.recordCount(); ++i)
            l << q.valueAt(i, q.fieldByName("LG_DATA_MAQ").index()).toDateTime().toString("dd hh:mm");
        return l;
    }
    int logs = 0;
};

TEST_F(LogViewerTest, TheDefaultPeriodStartsAtTheFirstInstantOfTheMonth)
{
    // The period runs from 00:00 on the first day of the given date's month to 23:59:59.999 on the
    // given day.
    const LogFilter f = LogFilter::defaultFor(QDate(2024, 3, 15));
    EXPECT_EQ(f.from, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_EQ(f.to, QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59, 999)));
    // The expected rows follow the order they were added, not time order: the default order adds
    // no sort. The row from the previous month is left out, and the lower-case table name is kept
    // because no table filter is set.
    EXPECT_EQ(run(f), (QStringList{"01 00:00", "10 09:00", "05 18:00", "15 23:59"}));
}

TEST_F(LogViewerTest, FiltersAndOrders)
{
    struct Case
    {
        const char *name;
        int user;
        QString table;
        LogFilter::Order order;
        QStringList found;
    };
    // A table filter compares names exactly: "CADTESTE" matches the two lines of the month stored
    // in upper case, not the lower-case one. The last case matches nothing at all.
    const Case cases[] = {
        {"by time", 0, {}, LogFilter::DataHora, {"01 00:00", "05 18:00", "10 09:00", "15 23:59"}},
        {"one user", bia, {}, LogFilter::DataHora, {"10 09:00"}},
        {"one table, compared exactly", 0, "CADTESTE", LogFilter::DataHora, {"01 00:00", "05 18:00"}},
        {"a table that is no table", 0, "x' or '1'='1", LogFilter::Inclusao, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh default filter, so no field set by an earlier case carries
        // over.
        LogFilter f = LogFilter::defaultFor(QDate(2024, 3, 15));
        f.userId = c.user;
        f.table = c.table;
        f.order = c.order;
        EXPECT_EQ(run(f), c.found);
    }
    LogFilter byUser = LogFilter::defaultFor(QDate(2024, 3, 15));
    byUser.order = LogFilter::Usuario;
    // The user order is checked on the SQL text alone: its last line is exactly the order-by
    // clause.
    EXPECT_EQ(BuildLogSQL(byUser).lines.last(), "order by id_usuario");
    byUser.order = LogFilter::Inclusao;
    // The insertion order adds no order-by clause at all.
    EXPECT_FALSE(BuildLogSQL(byUser).text().contains("order by"));
}

TEST_F(LogViewerTest, TheScreenSearchesAndShowsTheHistory)
{
    auto *screen = new TsysDlgLOG;
    screen->resize(900, 400);
    screen->show();
    // A period covering both months takes in all five lines, including the one from the previous
    // month.
    screen->dtpInicial->setDateTime(QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    screen->dtpFinal->setDateTime(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    screen->cboOrdem->setCurrentIndex(1);
    // The user's combo entry is found by its id; its text starts with the login, then the name.
    const int user = screen->cboUsuario->findData(ana);
    ASSERT_GE(user, 0);
    EXPECT_TRUE(screen->cboUsuario->itemText(user).startsWith("ana - Ana Souza"));
    screen->Pesquisar();
    EXPECT_EQ(screen->qryLog->recordCount(), 5);
    EXPECT_EQ(screen->qryLog->fieldByName("LG_HISTORICO").displayLabel(), "Histórico");
    EXPECT_EQ(screen->qryLog->fieldByName("LG_HISTORICO").asString(), "Inclusão: [Nome:=CADTESTE]");
    EXPECT_EQ(screen->gridModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Usuário");
    screen->cboUsuario->setCurrentIndex(user);
    screen->edtTabela->setText("CADTESTE");
    screen->Pesquisar();
    // Only the first user's two lines whose table name is exactly "CADTESTE" remain; the
    // lower-case line is filtered out.
    EXPECT_EQ(screen->qryLog->recordCount(), 2);
    QPointer<TsysDlgLOG> alive(screen);
    screen->close();   // frees itself
    // Delivers the deferred deletion posted by close(); without this the QPointer would still be
    // non-null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// A month of changes by two users, as the log viewer shows it docked in a 1024 x 768 main window.
TEST_F(LogViewerTest, Screenshot)
{
    // Each change's history is built with BuildLogHistory from its operation and its caption-value
    // pairs, the same way a real save writes it.
    const struct
    {
        int user;
        int day, hour, minute;
        const char *table;
        int operation;
        QList<LogField> fields;
    } changes[] = {
        {ana, 4, 8, 12, "EMPRESA", TsysDataModules::opUpdate, {{"Razão social", "ACME COMÉRCIO DE FERRAGENS LTDA"}, {"CNPJ", "11.222.333/0001-81"}}},
        {ana, 4, 8, 15, "FILIAL", TsysDataModules::opInsert, {{"Nome", "NORTE"}, {"Cidade", "Manaus"}, {"UF", "AM"}}},
        {bia, 6, 14, 2, "PESSOA", TsysDataModules::opInsert, {{"Nome", "Distribuidora Andrade S/A"}, {"CPF/CNPJ", "04.252.011/0001-10"}}},
        {bia, 6, 14, 9, "PESSOA", TsysDataModules::opUpdate, {{"Nome", "Distribuidora Andrade S/A"}, {"Inscrição estadual", "110.042.490.114"}}},
        {ana, 11, 10, 30, "USUARIO", TsysDataModules::opUpdate, {{"Nome", "Bia Lima"}, {"Grupo do usuário", "Contabilidade"}}},
        {bia, 12, 16, 47, "PESSOA", TsysDataModules::opDelete, {{"Nome", "Cliente de teste"}}},
        {ana, 14, 9, 5, "CADTESTE", TsysDataModules::opInsert, {{"Nome", "Arruela lisa 3/8"}, {"Sigla", "AR38"}, {"Valor", "1,25"}}},
    };
    for (const auto &c : changes)
        db::callProcedure(conn(), "SP_INSERT_LOG_RECORD",
                          {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_USUARIO", c.user},
                           {"PLG_DATA_MAQ", QDateTime(QDate(2024, 3, c.day), QTime(c.hour, c.minute))},
                           {"PLG_TABELA", c.table},
                           {"PLG_HISTORICO", TsysDataModules::BuildLogHistory(c.operation, QString(), c.fields)}});
    TsysDlgLOG screen;
    // The screen lives on the stack, so it must not delete itself when closed.
    screen.setAttribute(Qt::WA_DeleteOnClose, false);
    screen.resize(800, 560);
    screen.show();
    screen.dtpInicial->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    screen.dtpFinal->setDateTime(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    screen.cboOrdem->setCurrentIndex(1);
    screen.Pesquisar();
    // The four lines from SetUp that fall in this month, plus the seven changes: 11 rows.
    EXPECT_EQ(screen.qryLog->recordCount(), 4 + int(std::size(changes)));
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&screen, QStringLiteral("register_log.png")));
}

} // namespace
