// June 2024 of a branch in Salvador (BA): one document of each kind, each under a CFOP of its own,
// so that every output that adds values by CFOP shows that document's figure alone. Each document
// has one accounting value, the law's (the invoice's total: goods, IPI and ST outside the ICMS
// base, expenses, less discounts), and the header, its lines' shares, its row in the book of
// entries or exits, the book's summary by CFOP and its TOTAL, the ICMS book (text pages and
// template), SINTEGRA records 50 and 51, the DMA's records 08 and 10 and the conference all give it.
//
// The documents come in as a user brings them: purchases and sales typed through the entry
// engine, NF-e files through the NF-e import from both sides, a fiscal printer's day through the
// exchange import, a cancelled service as the services rules state it.

#include "tests/support/SourceTree.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/BookRows.h"
#include "fiscal/common/ImportProblemList.h"
#include "fiscal/declarations/DmaFile.h"
#include "fiscal/exchange/FiscalImport.h"
#include "fiscal/exchange/NfePosting.h"
#include "fiscal/reports/ConferenceData.h"
#include "framework/report/Report.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/SysError.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/fiscal/exchange/NfeSamples.h"
#include "tests/fiscal/reports/MonthOutputs.h"
#include "tests/support/MoneyText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

using namespace books;
using monthoutputs::Br;

namespace {

const QDate kJuneDay(2024, 6, 12);
const QDate kJuneFirst(2024, 6, 1), kJuneLast(2024, 6, 30);
const QString kNfeSupplier = QStringLiteral("12345678000195");   // a supplier in SP known only by its NF-e
const QString kJuneBranchCnpj = QStringLiteral("11444777000161");
const QString kNfeConsumer = QStringLiteral("11144477735");

enum class Side { Entries, Exits, Services };

// A document kind, the CFOP it alone uses in the month, and its value as the law gives it. The
// flags say which outputs hold it: SINTEGRA's record 50 takes the invoices (a printer's day goes
// to record 60), record 51 those with IPI; the services have no CFOP.
struct DocKind
{
    const char *name;
    Side side;
    const char *cfop;
    const char *value;
    bool r50, r51;
};

// Worked out by hand:
//   purchase from a contributor: 1.000,00 + IPI 10 % 100,00 = 1.100,00;
//   purchase from a non-contributor in SP: 600,00 (ICMS only);
//   import: the ICMS base 1.475,61 holds goods, import tax and IPI (art. 13 V), counted once;
//   a supplier's NF-e from SP whose vBC 1.100,00 holds vIPI 100,00: vNF 1.100,00;
//   sale to a contributor: 2.000,00 + IPI 200,00 = 2.200,00;
//   sale to a non-contributor: the ICMS base 1.100,00 holds the IPI of 100,00 (art. 13 § 2): 1.100,00;
//   the branch's own NF-e to a consumer, vBC 550,00 holding vIPI 50,00: vNF 550,00;
//   a printer's day of 100,00 at 18 % with a discount of 6,00: 94,00;
//   a cancelled service typed at 1.000,01: 0,00.
const DocKind kDocumentKinds[] = {
    {"compra de contribuinte", Side::Entries, "1.101", "1100.00", true, true},
    {"compra de não contribuinte", Side::Entries, "2.101", "600.00", true, false},
    {"importação", Side::Entries, "3.101", "1475.61", true, true},
    {"NF-e de fornecedor, IPI na base", Side::Entries, "2.102", "1100.00", true, true},
    {"venda a contribuinte", Side::Exits, "5.101", "2200.00", true, true},
    {"venda a não contribuinte", Side::Exits, "6.108", "1100.00", true, true},
    {"NF-e própria, IPI na base", Side::Exits, "5.103", "550.00", true, true},
    {"redução Z com desconto", Side::Exits, "5.102", "94.00", false, false},
    {"serviço cancelado", Side::Services, "", "0.00", false, false},
};

Money JuneSideTotal(Side side)
{
    Money t;
    for (const DocKind &k : kDocumentKinds)
        if (k.side == side)
            t += M(k.value);
    return t;
}

class DocumentKinds : public monthoutputs::WholeMonthTest<DocumentKinds>
{
protected:
    static void SetUpTestSuite()
    {
        db = monthoutputs::OpenSampleMonth(6);
        for (const char *code : {"00", "01", "02", "03", "04", "05"})
            db->addBook(QString::fromLatin1(code), 1, 1, {}, 1);
        monthoutputs::SetUpDeclaringBranch(*db);
        db->exec("update representante set re_contribuinte = 'S' where id_empresa = 1 and id_representante = 4");
        // The NF-e import registers the parties it does not know; the exchange import books into
        // the general cost centre.
        db->exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 99");
        db->exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 1, 'GERAL')");
        const int icms = db->icms, ipi = db->ipi;
        // Persons: 1 contributor in BA, 2 non-contributor in SP, 4 abroad.
        monthoutputs::PostThroughEngine(*db, 1, 'E', 2001, kJuneDay, 1, {{icms, "1.101", "18", "1000.00"}, {ipi, "1.101", "10", "1000.00"}});
        monthoutputs::PostThroughEngine(*db, 1, 'E', 2002, kJuneDay, 2, {{icms, "2.101", "12", "600.00"}});
        monthoutputs::PostThroughEngine(*db, 1, 'E', 2003, kJuneDay, 4, {{icms, "3.101", "18", "1475.61"}, {ipi, "3.101", "10", "1100.00"}});
        monthoutputs::PostThroughEngine(*db, 1, 'S', 2005, kJuneDay, 1, {{icms, "5.101", "18", "2000.00"}, {ipi, "5.101", "10", "2000.00"}});
        monthoutputs::PostThroughEngine(*db, 1, 'S', 2006, kJuneDay, 2, {{icms, "6.108", "12", "1100.00"}, {ipi, "6.108", "10", "1000.00"}});
        postNfe(2004, kNfeSupplier, kJuneBranchCnpj, "6102", "1000", "100");
        postNfe(2007, kJuneBranchCnpj, kNfeConsumer, "5103", "500", "50");
        importPrinterDay();
        db->exec("insert into lancamento_servico (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
                 "la_valor_contabil, la_nota_fiscal_inicial, la_nota_fiscal_final, la_especie, la_serie, la_situacao, "
                 "la_tot_iss) values (1, 1, 2009, 1, '2024-06-12', 0, 2009, 2009, 'NFS', '1', 'C', 50.00)");
        db->exec("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
                 "it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras, it_valor_contabil) "
                 "values (1, 1, 2009, 12, 5, 1000.01, 50.00, 0, 0, 0)");
        assessment::AssessmentRun run(*db->fiscal, db->snapshot(1));
        run.RunSelection(assessment::AssessmentRun::Selection::root());
    }

    // An NF-e of 'goods' and IPI whose ICMS base holds the IPI, through the NF-e import.
    static void postNfe(qint64 number, const QString &issuer, const QString &recipient, const char *cfop,
                        const char *goods, const char *ipiValue)
    {
        NfeSampleItem i;
        i.cfop = QString::fromLatin1(cfop);
        i.vProd = M(goods);
        i.ipiBase = M(goods);
        i.ipiRate = M("10");
        i.ipi = M(ipiValue);
        i.base = i.vProd + i.ipi;
        i.rate = M("18");
        i.icms = Money::fromScaled((i.base.cents() * 18 + 50) / 100, 2);
        NfeSample s;
        s.numero = number;
        s.emissao = kJuneDay;
        s.issuer = issuer;
        s.recipient = recipient;
        s.items = {i};
        NfeDocument doc;
        const NfeReadResult read = NfeReader::LoadXMLData(s.Xml(), QStringLiteral("nota.xml"), doc);
        ASSERT_TRUE(read.ok) << read.reason.toStdString();
        TLoadNfe loader(*db->fiscal, 1, 1, 1);
        loader.regimeNovos = db->regime;
        loader.pessoaPadrao = 4;
        try {
            ASSERT_GT(loader.PostNfe(doc, QStringLiteral("/tmp/nota.xml")).documento, 0);
        } catch (const SysError &e) {
            FAIL() << e.message().toStdString();
        }
    }

    // A printer's day through the exchange import: 100,00 at 18 % and a discount of 6,00.
    static void importPrinterDay()
    {
        db->exec("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, id_configuracao_contabil) "
                 "values (1, '5.102', 1)");
        using fixedwidth::Record;
        const QString serial = QStringLiteral("BE0123456789");
        const QDate day(2024, 6, 5);
        const auto item = [&](const char *code, Money base, Money value) {
            return importlayout::ReductionLine().write(Record{{"TIPO", QStringLiteral("09")}, {"FILIAL", qint64(12)},
                                                              {"DATA", day}, {"SERIE", serial},
                                                              {"CODIGO", QString::fromLatin1(code)}, {"BASE", base},
                                                              {"VALOR", value}});
        };
        const QStringList lines{
            importlayout::Header().write(Record{{"SISTEMA", QStringLiteral("PELMORA")}, {"DATA_INICIAL", kJuneFirst},
                                                {"DATA_FINAL", kJuneLast}, {"EXPORTADOR", QStringLiteral("ZIMBER")}}),
            importlayout::Reduction().write(Record{{"TIPO", QStringLiteral("08")}, {"FILIAL", qint64(12)}, {"DATA", day},
                                                   {"SERIE", serial}, {"NUMERO_ECF", qint64(1)},
                                                   {"CUPOM_INICIAL", qint64(10)}, {"CUPOM_FINAL", qint64(90)},
                                                   {"CONTADOR_Z", qint64(124)}, {"GRANDE_TOTAL", M("10508")},
                                                   {"NAO_USADO", Money()}, {"DESCRICAO", QStringLiteral("CAIXA 1")}}),
            item("1800", M("100"), M("18")), item("DESC", Money(), M("6"))};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dia.exp"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        f.close();
        ImportProblemList problems;
        FiscalImport run(*db->fiscal, problems);
        run.empresa = run.usuario = run.clientePadrao = 1;
        run.regimePadrao = db->regime;
        run.header.inicio = kJuneFirst;
        run.header.fim = kJuneLast;
        run.destination = {{12, 1}};
        run.keepValid = [] { return true; };
        ASSERT_EQ(run.ImportEntries(path), FiscalImport::Outcome::Committed);
        ASSERT_TRUE(problems.IsEmpty()) << problems.Lines().first().text.toStdString();
    }

    static QString docTable(Side side)
    {
        return side == Side::Entries ? QStringLiteral("lancamento_entrada")
               : side == Side::Exits ? QStringLiteral("lancamento_saida")
                                     : QStringLiteral("lancamento_servico");
    }
    // The one document of the month under the kind's CFOP (the services: the only one).
    static int documentOf(const DocKind &k)
    {
        if (k.side == Side::Services)
            return int(db->scalar("select min(id_lancamento) from lancamento_servico").toInt32());
        return int(db->scalar(QStringLiteral("select min(id_lancamento) from item_%1 where id_codigo_fiscal = '%2'")
                                  .arg(docTable(k.side), QLatin1String(k.cfop)))
                       .toInt32());
    }
    static std::vector<BookRow> bookRows(Side side)
    {
        const LedgerKind kind = side == Side::Entries ? LedgerKind::Entries
                                : side == Side::Exits ? LedgerKind::Exits
                                                      : LedgerKind::Services;
        return ReadBookMonth(db->conn(), kind, false, 1, 1, kJuneFirst, kJuneLast);
    }
};

} // namespace

// Each document's header, its lines' shares, its row in its book and its row in the conference.
TEST_F(DocumentKinds, EachDocumentHasOneValueInItsRecordsItsBookAndTheConference)
{
    std::map<Side, std::vector<BookRow>> books;
    std::map<Side, conference::QueryRows> conferences;
    for (Side side : {Side::Entries, Side::Exits, Side::Services}) {
        books[side] = bookRows(side);
        conference::ConferenceOptions o;
        o.company = 1;
        o.branch = 1;
        o.start = kJuneFirst;
        o.end = kJuneLast;
        const conference::KindId id = side == Side::Entries ? conference::KindId::Purchases
                                      : side == Side::Exits ? conference::KindId::Sales
                                                            : conference::KindId::Services;
        conferences[side] =
            conference::RunQuery(db->conn(), conference::ConferenceQueries(conference::ConferenceKind::of(id), o).master());
    }
    for (const DocKind &k : kDocumentKinds) {
        SCOPED_TRACE(k.name);
        const int id = documentOf(k);
        ASSERT_GT(id, 0);
        const Money value = M(k.value);
        const QString table = docTable(k.side);
        EXPECT_EQ(db->scalar(QStringLiteral("select la_valor_contabil from %1 where id_empresa = 1 and id_filial = 1 and "
                                            "id_lancamento = %2").arg(table).arg(id)).toMoney(),
                  value) << "header";
        EXPECT_EQ(db->scalar(QStringLiteral("select coalesce(sum(it_valor_contabil), 0) from item_%1 where id_empresa = 1 "
                                            "and id_filial = 1 and id_lancamento = %2").arg(table).arg(id)).toMoney(),
                  value) << "lines' shares";

        int bookRowsSeen = 0;
        Money byCfopRows;
        for (const BookRow &r : books[k.side]) {
            if (r.idLancamento != id)
                continue;
            ++bookRowsSeen;
            EXPECT_EQ(r.valorContabil, value) << "book row";
            if (r.hasCfContabil)
                byCfopRows += r.cfContabil;
        }
        EXPECT_GT(bookRowsSeen, 0) << "book row";
        if (k.side != Side::Services)
            EXPECT_EQ(byCfopRows, value) << "book row's CFOP value";

        const conference::QueryRows &c = conferences[k.side];
        int conferenceRows = 0;
        for (int row = 0; row < c.size(); ++row)
            if (c.at(row, QStringLiteral("ID_LANCAMENTO")).toInt() == id) {
                ++conferenceRows;
                EXPECT_EQ(c.money(row, QStringLiteral("LA_VALOR_CONTABIL")), value) << "conference";
            }
        EXPECT_EQ(conferenceRows, 1) << "conference";
    }
}

// The books' summaries by CFOP and their TOTAL, and the ICMS book's code rows in its text pages and
// its template: each CFOP's value is its one document's.
TEST_F(DocumentKinds, TheBooksGiveEachCfopItsDocumentsValue)
{
    for (Side side : {Side::Entries, Side::Exits}) {
        SCOPED_TRACE(side == Side::Entries ? "entradas" : "saídas");
        const std::vector<BookRow> rows = bookRows(side);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().totContabil, JuneSideTotal(side)) << "TOTAL";
        const MonthSummary s = SummarizeMonth(rows, db->icms);
        std::map<QString, Money> byCfop;
        Money summed;
        for (const auto &[cfop, value] : s.byCfop) {
            byCfop[cfop] += value;
            summed += value;
        }
        for (const DocKind &k : kDocumentKinds)
            if (k.side == side)
                EXPECT_EQ(byCfop[QLatin1String(k.cfop)], M(k.value)) << k.name;
        EXPECT_EQ(summed, JuneSideTotal(side)) << "summary by CFOP";
    }

    TRpt_ApuracaoLivro form(BookKindId::Icms, env());
    form.def_cboMes->setCurrentIndex(5);
    form.chkModoTexto->setChecked(true);
    form.chkModoTextoClick();
    printed.clear();
    form.def_btnVisualizarClick();
    ASSERT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
    std::map<QString, Money> codes;
    for (const QString &row : printedRows()) {
        const QStringList c = row.split(QLatin1Char('|'));
        if (c.size() >= 8 && QRegularExpression(QStringLiteral("^\\s*\\d\\.\\d{3}\\s*$")).match(c[2]).hasMatch())
            codes[c[2].trimmed()] = Br(c[3]);
    }
    // The template: the texts printed on the line of each code.
    form.chkModoTexto->setChecked(false);
    form.chkModoTextoClick();
    form.PrepareReport();
    const report::DocumentPtr doc = form.ppReport1->generate();
    std::map<QString, QStringList> templateLines;
    for (const report::Page &p : doc->pages)
        for (const report::PageItem &code : p.items)
            if (QRegularExpression(QStringLiteral("^\\d\\.\\d{3}$")).match(code.text.trimmed()).hasMatch())
                for (const report::PageItem &it : p.items)
                    if (qAbs(it.rect.top() - code.rect.top()) < 1.0)
                        templateLines[code.text.trimmed()] << it.text.trimmed();
    for (const DocKind &k : kDocumentKinds) {
        if (k.side == Side::Services)
            continue;
        SCOPED_TRACE(k.name);
        EXPECT_EQ(codes[QLatin1String(k.cfop)], M(k.value)) << "ICMS book, text pages";
        EXPECT_TRUE(templateLines[QLatin1String(k.cfop)].contains(M(k.value).toBrString(2, true)))
            << "ICMS book, template: " << templateLines[QLatin1String(k.cfop)].join(QLatin1Char('|')).toStdString();
    }
}

// SINTEGRA's records 50 and 51 by CFOP, and the DMA's entries by state (08) and by region (10).
TEST_F(DocumentKinds, SintegraAndTheDmaGiveEachCfopItsDocumentsValue)
{
    std::map<QString, Money> r50, r51;
    const auto amount = [](const QString &line, int from) { return Money::fromScaled(line.mid(from - 1, 13).toLongLong(), 2); };
    for (const QString &line : monthoutputs::SintegraLines(*db, 1, kJuneFirst, kJuneLast)) {
        if (line.startsWith(QLatin1String("50")))
            r50[line.mid(51, 4)] += amount(line, 57);
        else if (line.startsWith(QLatin1String("51")))
            r51[line.mid(49, 4)] += amount(line, 54);
    }
    for (const DocKind &k : kDocumentKinds) {
        SCOPED_TRACE(k.name);
        const QString code = QString::fromLatin1(k.cfop).remove(QLatin1Char('.'));
        EXPECT_EQ(r50.count(code) ? r50[code] : Money(), k.r50 ? M(k.value) : Money()) << "50";
        EXPECT_EQ(r51.count(code) ? r51[code] : Money(), k.r51 ? M(k.value) : Money()) << "51";
    }

    std::map<QString, Money> byState;
    Money outOfState, abroad;
    for (const QString &line : monthoutputs::DmaLines(*db, 2024, 6)) {
        const QString type = line.left(2);
        if (type == u"08") {
            const fixedwidth::Record r = DmaLayoutOf(type)->read(line);
            if (r.text(QStringLiteral("UF")) != u"ZZ")
                byState[r.text(QStringLiteral("UF"))] += r.amount(QStringLiteral("VALOR_CONTABIL"));
        } else if (type == u"10") {
            const fixedwidth::Record r = DmaLayoutOf(type)->read(line);
            if (r.number(QStringLiteral("REGIAO")) == 1)
                outOfState += r.amount(QStringLiteral("VALOR_CONTABIL"));
            else if (r.number(QStringLiteral("REGIAO")) == 2)
                abroad += r.amount(QStringLiteral("VALOR_CONTABIL"));
        }
    }
    // The purchase typed from São Paulo and the NF-e of the supplier there are the month's entries
    // from another state (600,00 + 1.100,00); the import the only one from abroad.
    EXPECT_EQ(byState.size(), 1u);
    EXPECT_EQ(byState[QStringLiteral("SP")], M("1700.00"));
    EXPECT_EQ(outOfState, M("1700.00"));
    EXPECT_EQ(abroad, M("1475.61"));
}
