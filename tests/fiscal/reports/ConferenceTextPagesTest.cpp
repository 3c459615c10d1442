// The line-printer pages of the four conference reports: the eight layouts from one fixture
// against golden pages (tests/fiscal/reports/fixtures), checked run by run; page numbers from 1
// without a book numbering; 60 tax lines going on under a fresh header; an empty period; the
// text pages listing the documents also with "Agrupar por dia" checked; an amount too wide for
// its cell stopping the run with its place.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/ConferenceReport.h"
#include "fiscal/reports/ConferenceTextPages.h"
#include "framework/routines/AmountCell.h"
#include "tests/fiscal/books/BookGolden.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"

#include <QCheckBox>
#include <QDateEdit>

using namespace conference;

namespace {

class ConferenceText : public ::testing::Test
{
protected:
    void SetUp() override { db.seedConferenceMonth(); }

    std::unique_ptr<TRpt_Conferencia> screen(KindId kind, QDate start = QDate(2024, 3, 1), QDate end = QDate(2024, 3, 31))
    {
        std::unique_ptr<TRpt_Conferencia> f = db.screen(kind, start, end);
        f->chkModoTexto->setChecked(true);
        f->def_TextPrint->OpcoesPreview.Preview = false;
        f->def_TextPrint->OutputFile = dir.filePath(QStringLiteral("out.prn"));
        return f;
    }
    static QString textAt(const std::vector<textprint::TextPage> &pages, size_t page, int line, int column)
    {
        if (page >= pages.size())
            return QString();
        for (const textprint::TextRun &r : pages[page].runs)
            if (r.line == line && r.column == column)
                return r.text;
        return QString();
    }

    ConferenceTestDb db;
    TestHooks hooks;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ConferenceText, EightLayoutsAgainstGoldenPages)
{
    const struct { KindId kind; bool analytic; const char *golden; } cases[] = {
        {KindId::Purchases, false, "entrada_sintetico.txt"}, {KindId::Purchases, true, "entrada_analitico.txt"},
        {KindId::Sales, false, "saida_sintetico.txt"}, {KindId::Sales, true, "saida_analitico.txt"},
        {KindId::Services, false, "servico_sintetico.txt"}, {KindId::Services, true, "servico_analitico.txt"},
        {KindId::ServicesTaken, false, "servico_tomado_sintetico.txt"}, {KindId::ServicesTaken, true, "servico_tomado_analitico.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        auto form = screen(c.kind);
        if (c.analytic)
            form->PrintTextAnalytic();
        else
            form->PrintTextSynthetic();
        const auto &pages = form->def_TextPrint->pages();
        const ConferenceTextLayout &l = ConferenceTextLayout::of(c.kind, c.analytic);
        EXPECT_EQ(form->def_TextPrint->TamanhoQteLinhas, l.lines);
        EXPECT_EQ(form->def_TextPrint->TamanhoQteColunas, l.columns);
        // Without a book numbering the first page is 0001, in book 0000.
        EXPECT_EQ(textAt(pages, 0, 4, l.rightColumn), QStringLiteral("    FOLHA/LIVRO :0001/0000"));
        CompareGoldenFile(SourcePath("/tests/fiscal/reports/fixtures/") + QString::fromLatin1(c.golden),
                          QString::fromLatin1(c.golden), pages);
    }
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ConferenceText, SixtyTaxLinesGoOnUnderAFreshHeaderWithRunningTotals)
{
    // Sixty lines of one tax and CFOP, kept apart by their rates 1..60.
    db.addDoc(FixtureDoc{KindId::Purchases, 50, 1, QDate(2024, 3, 20), 7, M("6000"), "NF", "2", 5050});
    for (int i = 1; i <= 60; ++i)
        db.exec(QStringLiteral("insert into item_lancamento_entrada (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
                               "id_codigo_fiscal, it_valor_base, it_valor_imposto) values (1, 1, 50, %1, %2, '1.102', 100, 1)")
                    .arg(db.icms)
                    .arg(i));
    auto form = screen(KindId::Purchases, QDate(2024, 3, 20), QDate(2024, 3, 20));
    form->PrintTextSynthetic();
    const auto &pages = form->def_TextPrint->pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(textAt(pages, 1, 4, 60), QStringLiteral("    FOLHA/LIVRO :0002/0000"));
    // The header takes 12 lines: the first page holds the document on 13 and lines to 55.
    EXPECT_FALSE(textAt(pages, 0, 55, 1).isEmpty());
    EXPECT_TRUE(textAt(pages, 0, 56, 1).isEmpty());
    EXPECT_FALSE(textAt(pages, 1, 13, 1).isEmpty());
    // Totals run across pages: 60 x 1,00 of tax.
    bool found = false;
    for (const textprint::TextRun &r : pages[1].runs)
        found = found || (r.text.startsWith(QStringLiteral("| TOTAL: ")) && r.text.contains(QStringLiteral("60,00")));
    EXPECT_TRUE(found);
}

TEST_F(ConferenceText, EmptyPeriodAndPerDayStillListTheDocuments)
{
    auto empty = screen(KindId::Sales, QDate(2024, 3, 31), QDate(2024, 3, 1));
    empty->PrintTextSynthetic();
    const auto &pages = empty->def_TextPrint->pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(textAt(pages, 0, 14, 1).trimmed(), QStringLiteral("| TOTAL:"));

    auto perDay = screen(KindId::Purchases);
    perDay->CheckAgrupa->setChecked(true);
    perDay->PrintTextSynthetic();
    EXPECT_TRUE(textAt(perDay->def_TextPrint->pages(), 0, 13, 1).contains(QStringLiteral("001001")));
    EXPECT_TRUE(perDay->CheckAgrupa->isChecked());
}

TEST_F(ConferenceText, AnAmountTooWideStopsTheRunNamingItsPlace)
{
    FixtureDoc d{KindId::Purchases, 60, 1, QDate(2024, 3, 25), 7, M("1000"), "NF", "3", 6060};
    d.lines << FixtureLine{db.icms, "1.102", M("1234567.89"), M("1"), M("0"), M("0")};
    db.addDoc(d);
    auto form = screen(KindId::Purchases, QDate(2024, 3, 25), QDate(2024, 3, 25));
    form->PrintTextSynthetic();
    // "1.234.567,89" does not fit the base's 11 characters: it prints without separators.
    bool found = false;
    for (const textprint::TextRun &r : form->def_TextPrint->pages()[0].runs)
        found = found || r.text.contains(QStringLiteral("| 1234567,89|"));
    EXPECT_TRUE(found);
    // The accounting value does not fit its 14 characters even so: the run stops.
    auto wide = screen(KindId::Purchases, QDate(2024, 3, 25), QDate(2024, 3, 25));
    db.exec("update lancamento_entrada set la_valor_contabil = 123456789012345 where id_lancamento = 60");
    try {
        wide->PrintTextSynthetic();
        FAIL() << "a cut amount printed";
    } catch (const AmountTooWideError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("LA_VALOR_CONTABIL"))) << e.message().toStdString();
        EXPECT_EQ(e.place().page, 1);
    }
    EXPECT_FALSE(wide->def_TextPrint->isOpen());
}

// Every amount column of the eight layouts has room for 99.999.999,99 (without separators when
// need be): a month of such amounts prints whole, totals included (a sale of 150.000,00 used to
// stop the analytic page, its base being 8 wide).
TEST_F(ConferenceText, EveryAmountColumnHoldsTheLargestAmountOfAMonth)
{
    for (KindId kind : {KindId::Purchases, KindId::Sales, KindId::Services, KindId::ServicesTaken}) {
        const bool goods = kind == KindId::Purchases || kind == KindId::Sales;
        FixtureDoc d{kind, 70 + int(kind), 1, QDate(2024, 3, 26), 7, M("99999999.99"), "NF", "9", 7070};
        d.lines << FixtureLine{goods ? db.icms : 12, goods ? (kind == KindId::Purchases ? "1.102" : "5.102") : "",
                               M("99999999.99"), M("99999999.99"), M("99999999.99"), M("99999999.99")};
        db.addDoc(d);
        for (bool analytic : {false, true}) {
            SCOPED_TRACE(std::string(analytic ? "analytic " : "synthetic ") + std::to_string(int(kind)));
            auto form = screen(kind, QDate(2024, 3, 26), QDate(2024, 3, 26));
            EXPECT_NO_THROW(analytic ? form->PrintTextAnalytic() : form->PrintTextSynthetic());
            int whole = 0;
            for (const textprint::TextRun &r : form->def_TextPrint->pages()[0].runs)
                whole += r.text.count(QStringLiteral("99999999,99")) + r.text.count(QStringLiteral("99.999.999,99"));
            EXPECT_GE(whole, goods ? 5 : 4);
            EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
        }
    }
}
