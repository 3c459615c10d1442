// The fiscal export: a golden file from a small world checked field by field, the by-name rule,
// the period helpers, and refusals that leave no file.

#include "tests/support/SourceTree.h"
#include "fiscal/exchange/FiscalExport.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixedwidth;

namespace {

const RecordLayout &layoutOf(const QString &line, int index)
{
    if (index == 0)
        return exportlayout::Header();
    const QString type = line.left(2);
    if (type == QLatin1String("00"))
        return exportlayout::Branch();
    if (type == QLatin1String("01") || type == QLatin1String("02"))
        return exportlayout::Document();
    if (type == QLatin1String("03") || type == QLatin1String("15"))
        return exportlayout::Service();
    if (type == QLatin1String("04"))
        return exportlayout::Assessment();
    return exportlayout::OtherRevenue();
}

// Compares a written file with its golden file line by line and field by field, so that a
// difference names the record and the field.
void expectSameFile(const QString &written, const QString &golden)
{
    const QStringList got = readLines(written);
    const QStringList want = readLines(golden);
    // A differing line count stops the test, since the remaining lines could not be paired.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        const RecordLayout &l = layoutOf(want[i], i);
        // The length is checked before reading by columns, and ASSERT ends the comparison at the
        // first line of the wrong length.
        ASSERT_EQ(got[i].size(), l.length()) << "line " << i + 1;
        const Record g = l.read(got[i]), w = l.read(want[i]);
        for (const Field &f : l.fields())
            EXPECT_EQ(g.text(f.name), w.text(f.name)) << "line " << i + 1 << " record " << l.name().toStdString()
                                                      << " field " << f.name.toStdString();
    }
}

// Builds a small March–April world for branch 1 of company 1 and export options over it. Today is
// fixed so the written file does not depend on the day the test runs.
class FiscalExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fiscal detail 7 is used by the sale line below, which then also carries the observation
        // SUBSTITUICAO.
        t.exec("insert into detalhe_cod_fiscal (id_detalhe_fiscal, de_descricao) values (7, 'REVENDA')");
        // A purchase numbered 0, a sale of "5.405", a service rendered and one taken, in March;
        // a purchase in April.
        purchase(QDate(2024, 3, 4), 0, "1.102", M("1000"), M("180"));
        // Person 2 is the sale's counterpart, and the sale covers note numbers 15 to 16.
        const int sale = t.addDocument(ExchangeTestDb::Saida, 1, QDate(2024, 3, 8), false, 2);
        t.exec(QStringLiteral("update lancamento_saida set la_especie = 'NF', la_serie = '1', la_nota_fiscal_inicial = 15, "
                              "la_nota_fiscal_final = 16 where id_lancamento = %1").arg(sale));
        item("ITEM_LANCAMENTO_SAIDA", sale, 5, "5.405", M("0"), M("0"), M("250.5"), 7);
        const int svc = t.addDocument(ExchangeTestDb::Servico, 1, QDate(2024, 3, 12), false, 3);
        // Situation R and the ISS and IRPF totals go on the header. The ISS line goes through the
        // stored procedure at the default rate of 5.
        t.exec(QStringLiteral("update lancamento_servico set la_nota_fiscal_inicial = 88, la_tot_iss = 5, la_tot_irpf = 1.5, "
                              "la_situacao = 'R' where id_lancamento = %1").arg(svc));
        t.addServiceLine(1, svc, ExchangeTestDb::ISS, M("100"));
        const int taken = t.addDocument(ExchangeTestDb::ServicoTomado, 1, QDate(2024, 3, 20), false, 1);
        // The service taken gets its line by a direct insert: tax 12 at rate 2 on a base of 300,
        // tax amount 6.
        t.exec(QStringLiteral("insert into item_lancamento_servico_ent (id_empresa, id_filial, id_lancamento, id_imposto, "
                              "it_aliquota, it_valor_base, it_valor_imposto) values (1, 1, %1, 12, 2, 300, 6)").arg(taken));
        purchase(QDate(2024, 4, 2), 321, "1.102", M("50"), M("9"));

        // March and April assessed; ISS with a negative balance in March; other revenues.
        for (int m : {3, 4})
            t.setMonthStatus(1, QDate(2024, m, 1), QLatin1Char('2'));
        // The ap_saldo of -25.5 gives the March assessment record a negative balance to write.
        t.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor, "
               "ap_saldo) values (1, 1, 12, '2024-03-01', '1', 150, -25.5)");
        t.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor, "
               "ap_saldo) values (1, 1, 2, '2024-04-01', '1', 12.34, 0)");
        t.exec("insert into outra_receita (id_empresa, id_filial, or_exercicio, or_val_mercadoria, or_val_iss, or_val_cofins) "
               "values (1, 1, '2024-03-01', 1000, 4.5, 3)");

        // A single branch, company 1 branch 1, with the two names the branch record carries.
        options.branches = {{1, 1, QStringLiteral("EMPRESA UM"), QStringLiteral("1 - FILIAL 1")}};
        options.inicial = QDate(2024, 3, 1);
        options.final = QDate(2024, 4, 30);
        options.today = QDate(2024, 5, 6);
        options.path = dir.filePath(QStringLiteral("Pelmora.exp"));
    }
    // Adds a purchase from person 1 with one line of tax 5. Its issue date is the day before its
    // entry date, so the two date fields differ in the file.
    void purchase(const QDate &date, int nota, const char *cfop, Money base, Money imposto)
    {
        const int id = t.addDocument(ExchangeTestDb::Entrada, 1, date, false, 1);
        t.exec(QStringLiteral("update lancamento_entrada set la_especie = 'NF', la_serie = 'U', la_nota_fiscal = %1, "
                              "la_emissao = '%2' where id_lancamento = %3")
                   .arg(nota).arg(date.addDays(-1).toString(Qt::ISODate)).arg(id));
        item("ITEM_LANCAMENTO_ENTRADA", id, 5, cfop, base, imposto, Money(), 0);
    }
    // Inserts one item line at rate 18 into the given table. A zero detalhe writes NULL for both
    // the fiscal detail and the observation; any other value is written with SUBSTITUICAO.
    void item(const char *table, int id, int tax, const char *cfop, Money base, Money imposto, Money outras, int detalhe)
    {
        db::Statement ins(t.conn(), QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, "
                                                   "it_aliquota, id_codigo_fiscal, it_valor_base, it_valor_imposto, "
                                                   "it_valor_outras, id_detalhe_fiscal, it_observacao) "
                                                   "values (1, 1, :id, :t, 18, :c, :b, :i, :o, :d, :obs)")
                                        .arg(QLatin1String(table)));
        ins.bind("id", id);
        ins.bind("t", tax);
        ins.bind("c", cfop);
        ins.bind("b", base);
        ins.bind("i", imposto);
        ins.bind("o", outras);
        ins.bind("d", detalhe ? db::Value(detalhe) : db::Value());
        ins.bind("obs", detalhe ? db::Value("SUBSTITUICAO") : db::Value());
        ins.execute();
    }
    ExchangeTestDb t;
    QTemporaryDir dir;
    ExportOptions options;
};

} // namespace

TEST_F(FiscalExportTest, GoldenFileFieldByField)
{
    FiscalExport(t.dm, *t.fiscal).RunExport(options);
    EXPECT_FALSE(t.conn().inTransaction());
    const QString golden = SourcePath("/tests/fiscal/exchange/golden/export.exp");
    // With VT_WRITE_GOLDEN set, the written file replaces the golden one before the comparison, so
    // that run records a new golden file instead of testing against the old one.
    if (qEnvironmentVariableIsSet("VT_WRITE_GOLDEN")) {
        QFile::remove(golden);
        QFile::copy(options.path, golden);
    }
    expectSameFile(options.path, golden);
}

// Every refusal or cancel must leave the file already at the output path as it was, holding the
// single line anterior.
TEST_F(FiscalExportTest, RefusalsAndCancelLeaveNoFile)
{
    QFile earlier(options.path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("anterior\r\n");
    earlier.close();
    auto unchanged = [&] { EXPECT_EQ(readLines(options.path), QStringList{"anterior"}); };

    // A month not assessed.
    t.setMonthStatus(1, QDate(2024, 4, 1), QLatin1Char('1'));
    try {
        FiscalExport(t.dm, *t.fiscal).RunExport(options);
        FAIL();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O mês 04 deve estar apurado !"));
    }
    unchanged();
    t.setMonthStatus(1, QDate(2024, 4, 1), QLatin1Char('2'));

    // A cancel half-way.
    FiscalExport cancelled(t.dm, *t.fiscal);
    int rows = 0;
    // Returns false for the first three calls and true from the fourth, so the export stops
    // partway through with ExportCancelled.
    cancelled.Cancelled = [&] { return ++rows > 3; };
    EXPECT_THROW(cancelled.RunExport(options), ExportCancelled);
    unchanged();

    // An amount too wide for its fifteen characters is refused naming the record, field and row.
    t.exec("update item_lancamento_entrada set it_valor_base = 99999999999999 where id_imposto = 5");
    try {
        FiscalExport(t.dm, *t.fiscal).RunExport(options);
        FAIL();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("IT_VALOR_BASE"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("registro 01"))) << e.message().toStdString();
    }
    unchanged();
    // None of the refused runs may leave a transaction open.
    EXPECT_FALSE(t.conn().inTransaction());

    // A tax id over two digits is refused naming the tax, not cut.
    t.exec("update item_lancamento_entrada set it_valor_base = 1");
    t.addTax(142, QStringLiteral("TAXA"), QStringLiteral("07"), QStringLiteral("0"), QStringLiteral("0000"));
    t.addRegimeTax(t.regime, 142, QStringLiteral("M"), 9);
    // An assessment row for tax 142 in March puts that id into an assessment record, where a
    // three-digit id must be refused.
    t.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
           "values (1, 1, 142, '2024-03-01', '1', 10)");
    try {
        FiscalExport(t.dm, *t.fiscal).RunExport(options);
        FAIL();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("imposto 142"))) << e.message().toStdString();
    }
    unchanged();
}

// A name longer than its columns (the branch's caption is " " and its name) is cut, as the
// file's layout allows; a negative amount is written with
// its sign behind the zeros, as the accounting product reads it, instead of stopping the export.
TEST_F(FiscalExportTest, LongNamesAreCutAndNegativeAmountsSignedBehindTheZeros)
{
    const QString longName = QStringLiteral("FORNECEDOR DE NOME MUITO COMPRIDO COMERCIO E INDUSTRIA DE ALIMENTOS LTDA");
    // The name must exceed sixty characters, the width of the name fields read below.
    ASSERT_GT(longName.size(), 60);
    // The register keeps sixty characters of a person's name: it fills the field.
    t.exec(QStringLiteral("update representante set re_razao_social = '%1' where id_representante = 1").arg(longName.left(60)));
    // Only the March purchase has base 1000, so the negative amount lands on the first document
    // line.
    t.exec("update item_lancamento_entrada set it_valor_outras = -25.5 where it_valor_base = 1000");
    options.branches = {{1, 1, longName, QStringLiteral("1 - ") + longName}};
    FiscalExport(t.dm, *t.fiscal).RunExport(options);
    const QStringList lines = readLines(options.path);
    ASSERT_GE(lines.size(), 3);
    // lines[1] is the branch record and lines[2] is the March purchase, the first document by
    // date.
    const Record branch = exportlayout::Branch().read(lines[1]);
    EXPECT_EQ(branch.text(QStringLiteral("EM_NOMERAZAO")), longName.left(60));
    EXPECT_EQ(branch.text(QStringLiteral("FL_NOME")), (QStringLiteral(" ") + longName).left(60));
    const QString purchase = lines[2];
    const Record r = exportlayout::Document().read(purchase);
    EXPECT_EQ(r.text(QStringLiteral("RE_RAZAO_SOCIAL")), longName.left(60));
    // Worked case: -25.5 has two implied decimals, so its digits are 2550. The minus sign goes
    // directly before those digits with zeros in front, giving 0000000000-2550 starting at offset
    // 251.
    EXPECT_EQ(purchase.mid(251, 15), QStringLiteral("0000000000-2550"));
    EXPECT_EQ(r.amount(QStringLiteral("IT_VALOR_OUTRAS")), M("-25.50"));
}

// The purchase and sale lines come in date, number, document, tax, CFOP and rate order, however
// the documents and their lines were entered; a document without lines writes none.
TEST_F(FiscalExportTest, DocumentLinesComeInDateNumberDocumentTaxCfopRateOrder)
{
    // For each book this holds the tables to fill, the note-number column, the leading record
    // type, the date field read back, and the CFOP first digit for plain and other lines.
    struct Book { ExchangeTestDb::Table table; const char *header, *items, *number, *type, *date; char cfopFirst, cfopOther; };
    const Book books[] = {
        {ExchangeTestDb::Entrada, "lancamento_entrada", "item_lancamento_entrada", "la_nota_fiscal", "01", "LA_ENTRADA", '1', '2'},
        {ExchangeTestDb::Saida, "lancamento_saida", "item_lancamento_saida", "la_nota_fiscal_inicial", "02", "LA_SAIDA", '5', '6'},
    };
    // Documents in the order entered: day, number, and lines as (tax, CFOP's first digit, rate).
    struct Line { int tax; bool other; const char *rate; };
    struct Doc { int day; int nota; std::vector<Line> lines; };
    // The documents are entered out of order: day 15 before day 14, note 5 twice, and note 4 with
    // no lines.
    const Doc docs[] = {
        {15, 5, {{5, false, "18"}}},
        {14, 9, {{5, false, "18"}}},
        {15, 3, {{13, false, "1.65"}, {5, true, "7"}, {5, false, "12"}}},
        {15, 5, {{2, false, "7.6"}}},
        {15, 4, {}},
    };
    for (const Book &b : books) {
        for (const Doc &d : docs) {
            const int id = t.addDocument(b.table, 1, QDate(2024, 3, d.day), false, 1);
            // Each line has base 100 and a CFOP made of the book's first digit followed by .102.
            t.exec(QStringLiteral("update %1 set %2 = %3 where id_lancamento = %4")
                       .arg(QLatin1String(b.header), QLatin1String(b.number)).arg(d.nota).arg(id));
            for (const Line &l : d.lines)
                t.exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
                                      "id_codigo_fiscal, it_valor_base) values (1, 1, %2, %3, %4, '%5.102', 100)")
                           .arg(QLatin1String(b.items)).arg(id).arg(l.tax).arg(QLatin1String(l.rate))
                           .arg(QLatin1Char(l.other ? b.cfopOther : b.cfopFirst)));
        }
    }
    // Only March 14 and 15, and only the purchase and sale books, so no other records mix in.
    options.inicial = QDate(2024, 3, 14);
    options.final = QDate(2024, 3, 15);
    options.servico = options.servicoTomado = options.apuracao = false;
    FiscalExport(t.dm, *t.fiscal).RunExport(options);

    // Lines are picked by their leading type and reduced to day, note, CFOP and rate for
    // comparison.
    for (const Book &b : books) {
        QStringList got;
        for (const QString &line : readLines(options.path)) {
            if (!line.startsWith(QLatin1String(b.type)))
                continue;
            const Record r = exportlayout::Document().read(line);
            got << QStringLiteral("%1 %2 %3 %4").arg(r.date(QString::fromLatin1(b.date)).day())
                       .arg(r.number(QStringLiteral("NOTA_INICIAL")))
                       .arg(r.text(QStringLiteral("ID_CODIGO_FISCAL")), r.amount(QStringLiteral("IT_ALIQUOTA")).toString(2));
        }
        const QString o = QLatin1Char(b.cfopOther) + QStringLiteral("102"),
                      f = QLatin1Char(b.cfopFirst) + QStringLiteral("102");
        // Note 3 puts tax 5 before tax 13, and within tax 5 the first-digit CFOP comes before the
        // other, even though rate 12 is above 7. The two notes 5 keep entry order, so tax 5 at 18
        // precedes tax 2 at 7.6: the document sorts before the tax.
        const QStringList want{
            QStringLiteral("14 9 %1 18.00").arg(f),
            QStringLiteral("15 3 %1 12.00").arg(f),   // ICMS (5) before PIS (13); CFOP before rate
            QStringLiteral("15 3 %1 7.00").arg(o),
            QStringLiteral("15 3 %1 1.65").arg(f),
            QStringLiteral("15 5 %1 18.00").arg(f),   // same number: the document entered first
            QStringLiteral("15 5 %1 7.60").arg(f),
        };
        EXPECT_EQ(got, want) << b.type;
    }
}

// FieldOrDefault returns the default for a missing column, NULL, blank text, integer zero, numeric
// zero and the date 1899-12-30, and the field's own value otherwise.
TEST(FiscalExportRules, FieldOrDefaultAndPeriods)
{
    ExchangeTestDb t;
    // RDB$DATABASE is Firebird's one-row system table, so the query yields exactly one row of
    // literals.
    db::Statement q(t.conn(), QStringLiteral(
        "SELECT CAST(NULL AS INTEGER) AS NULO, '  ' AS BRANCO, 0 AS ZERO, CAST('1899-12-30' AS DATE) AS DATA_ZERO, "
        "CAST(0 AS NUMERIC(18,4)) AS VALOR_ZERO, 'X' AS TEXTO, 5 AS NUMERO FROM RDB$DATABASE"));
    q.open();
    ASSERT_TRUE(q.next());
    const db::Value def(QStringLiteral("padrao"));
    for (const char *empty : {"FALTA", "NULO", "BRANCO", "ZERO", "DATA_ZERO", "VALOR_ZERO"})
        EXPECT_EQ(FieldOrDefault(q, QString::fromLatin1(empty), def).toString(), QStringLiteral("padrao")) << empty;
    EXPECT_EQ(FieldOrDefault(q, QStringLiteral("TEXTO"), def).toString(), QStringLiteral("X"));
    EXPECT_EQ(FieldOrDefault(q, QStringLiteral("NUMERO"), def).toInt(), 5);
    q.close();

    struct Case { int month; char kind; char digit; bool assessed; int start; };
    // Worked cases: kind D puts month 2 in a period starting at 1 and month 12 in one starting at
    // 11. Kind T with digit 2 is assessed in month 6, starting at 4, but not in month 3. The
    // unknown kind X starts at its own month and is not assessed.
    const Case cases[] = {
        {1, 'M', '1', true, 1},  {5, 'Q', '1', true, 5},  {2, 'D', '1', true, 1},   {3, 'D', '1', true, 3},
        {12, 'D', '1', true, 11}, {3, 'T', '1', true, 1},  {3, 'T', '2', false, 1}, {6, 'T', '2', true, 4},
        {9, 'T', '3', true, 7},  {12, 'T', '4', true, 10}, {4, 'T', '1', false, 4}, {7, 'X', '1', false, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsAssessmentMonth(c.month, QLatin1Char(c.kind), QLatin1Char(c.digit)), c.assessed)
            << c.month << c.kind << c.digit;
        EXPECT_EQ(PeriodStartMonth(c.month, QLatin1Char(c.kind)), c.start) << c.month << c.kind;
    }
}
