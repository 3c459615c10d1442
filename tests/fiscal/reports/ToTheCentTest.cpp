// One month of a branch to the cent: purchases, sales and services with ICMS, IPI and
// substitution lines at rates that give sub-cent products (17 % of 3.863,47 is 656,7899), an
// adjustment and the credit carried from January, run through the assessment, the books (text
// pages and templates), the conference pages, the ICMS guide, the DMA and SINTEGRA. Each output is
// read back: every total is the sum of what is printed above it, and the outputs agree with each
// other (line 013 = the tax stored = the DMA's balance = the guide's principal; the books' values
// per CFOP = the ICMS book's; SINTEGRA's records 50 = the documents' lines).

#include "tests/support/SourceTree.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/LedgerScreens.h"
#include "fiscal/entry/TaxLineRules.h"
#include "fiscal/reports/ConferenceReport.h"
#include "fiscal/reports/ConferenceTextPages.h"
#include "fiscal/reports/GuideBuilder.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/fiscal/reports/MonthOutputs.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/TestHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

// The tests live in the books' namespace, whose screens they print throughout.
namespace books {

namespace {

constexpr int kIss = 12, kPis = 13;

using monthoutputs::Br;
QString shown(Money m) { return m.toBrString(2, true); }

// The cells of a printed row between its bars.
QStringList cells(const QString &row)
{
    return row.split(QLatin1Char('|'));
}

struct EnteredLine
{
    int tax;
    const char *cfop;
    const char *rate, *base, *isentas = "0", *outras = "0";
};

class ToTheCent : public monthoutputs::WholeMonthTest<ToTheCent>
{
protected:
    static void SetUpTestSuite()
    {
        db = monthoutputs::OpenSampleMonth(2);
        for (const char *code : {"00", "01", "02", "03", "04", "05"})
            db->addBook(QString::fromLatin1(code), 1, 1);
        // The branch as the declarations need it, and its accountant.
        monthoutputs::SetUpDeclaringBranch(*db);
        const int icms = db->icms, ipi = db->ipi, st = db->subst;
        // January: a purchase whose credit (170,00) is carried into February.
        post('E', 1, QDate(2024, 1, 10), 1, {{icms, "1.102", "17", "1000"}});
        // February.
        post('E', 2, QDate(2024, 2, 5), 1,
             {{icms, "1.102", "17", "3863.47"}, {ipi, "1.102", "10", "3863.47"}, {st, "1.102", "17", "500"}});
        post('E', 3, QDate(2024, 2, 16), 2, {{icms, "2.102", "12", "5569.41"}, {icms, "2.102", "0", "0", "123.45"}});
        post('S', 4, QDate(2024, 2, 3), 1, {{icms, "5.102", "17", "3863.47"}, {ipi, "5.102", "10", "3863.47"}});
        post('S', 5, QDate(2024, 2, 14), 3, {{icms, "6.102", "12", "7890.12"}});
        post('S', 6, QDate(2024, 2, 25), 2, {{icms, "6.102", "7", "3015.87", "0", "0.10"}});
        post('V', 7, QDate(2024, 2, 20), 2, {{kIss, "", "5", "1234.57"}, {kPis, "", "0.65", "1234.57"}});
        // An adjustment: another debit of ICMS in February.
        db->exec(QStringLiteral("insert into outro_deb_cre (id_empresa, id_filial, id_imposto, dc_periodo, dc_exercicio, "
                                "dc_desc_debito1, dc_val_debito1) values (1, 1, %1, '1', '2024-02-01', 'DEBITO', 12.34)")
                     .arg(icms));
        assessment::AssessmentRun run(*db->fiscal, db->snapshot());
        run.RunSelection(assessment::AssessmentRun::Selection::root());
    }

    // A document as the entry engine states it: each line's tax from the one rounding home, its
    // accounting value by the tax's flags, the header the sums of its lines.
    static void post(char kind, int id, const QDate &date, int person, std::initializer_list<EnteredLine> lines)
    {
        const bool contributor = monthoutputs::IsContributor(*db, person);
        struct Stated { EnteredLine l; Money base, tax, isentas, outras, contabil; QString type; };
        QList<Stated> stated;
        Money contabil, icms, ipi, subst, iss;
        for (const EnteredLine &l : lines) {
            Stated s{l, M(l.base), entry::LineTax(M(l.base), M(l.rate)), M(l.isentas), M(l.outras), Money(), QString()};
            const monthoutputs::LineValue v = monthoutputs::ValueAsStated(*db, l.tax, s.base, s.tax, s.isentas, s.outras,
                                                                          contributor);
            s.type = v.type;
            s.contabil = v.contabil;
            if (v.counts)
                contabil += s.contabil;
            (s.type == "02" ? icms : s.type == "03" ? ipi : s.type == "00" ? subst : iss) += s.tax;
            stated << s;
        }
        if (kind == 'E') {
            testrows::EntryDocument doc(id);
            doc.number(1000 + id).kind("NF", "1").person(person).issued(date).entered(date).amount(contabil)
                .set("LA_TOT_ICMS", icms).set("LA_TOT_IPI", ipi).set("LA_TOT_SUBST", subst);
            for (const Stated &s : stated)
                doc.line(testrows::EntryLine(s.l.tax, QString::fromLatin1(s.l.cfop)).rate(M(s.l.rate)).base(s.base)
                             .tax(s.tax).exempt(s.isentas).other(s.outras).amount(s.contabil));
            doc.insert(db->conn());
            return;
        }
        const QString item = kind == 'S' ? "item_lancamento_saida" : "item_lancamento_servico";
        if (kind == 'S')
            db->exec(QStringLiteral("insert into lancamento_saida (id_empresa, id_filial, id_lancamento, la_nota_fiscal_inicial, "
                                    "la_nota_fiscal_final, la_especie, la_serie, id_representante, la_saida, "
                                    "la_valor_contabil, la_tot_icms, la_tot_ipi) values (1, 1, %1, %2, %2, 'NF', '1', %3, "
                                    "'%4', %5, %6, %7)")
                         .arg(id).arg(1000 + id).arg(person).arg(date.toString(Qt::ISODate), contabil.toString(2),
                                                                 icms.toString(2), ipi.toString(2)));
        else
            db->exec(QStringLiteral("insert into lancamento_servico (id_empresa, id_filial, id_lancamento, la_nota_fiscal_inicial, "
                                    "la_nota_fiscal_final, la_especie, la_serie, id_representante, la_saida, la_situacao, "
                                    "la_valor_contabil, la_tot_iss) values (1, 1, %1, %2, %2, 'NFS', '1', %3, '%4', 'P', %5, %6)")
                         .arg(id).arg(1000 + id).arg(person).arg(date.toString(Qt::ISODate), contabil.toString(2),
                                                                 iss.toString(2)));
        for (const Stated &s : stated)
            db->exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, %2"
                                    "it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras, it_valor_contabil) "
                                    "values (1, 1, %3, %4, %5, %6%7, %8, %9, %10, %11)")
                         .arg(item, kind == 'V' ? QString() : QStringLiteral("id_codigo_fiscal, "))
                         .arg(id).arg(s.l.tax).arg(M(s.l.rate).toString(2))
                         .arg(kind == 'V' ? QString() : QStringLiteral("'%1', ").arg(QLatin1String(s.l.cfop)))
                         .arg(s.base.toString(2), s.tax.toString(2), s.isentas.toString(2), s.outras.toString(2),
                              s.contabil.toString(2)));
    }

    Money stored(int tax) { return db->stored(2, tax).first; }
};

} // namespace

// The tax due stored is the invoices' own: debits 656,79 + 946,81 + 211,11 + 12,34, credits
// 656,79 + 668,33 and the 170,00 carried from January.
TEST_F(ToTheCent, TheAssessmentAddsTheDocumentsCents)
{
    EXPECT_EQ(db->stored(1, db->icms).second, M("170"));
    EXPECT_EQ(stored(db->icms), M("331.93"));
    EXPECT_EQ(stored(db->ipi), M("0"));   // 386,35 of debit against 386,35 of credit
    EXPECT_EQ(db->scalar("select count(*) from item_lancamento_saida where it_valor_imposto * 100 <> "
                         "cast(it_valor_imposto * 100 as integer)").toInt(), 0);
}

// The assessment books (ICMS, substitution, IPI, grouped): each section's groups and totals are
// the sums of their rows as printed; lines 011 and 013 print on their captions' rows the tax
// stored. The ICMS template prints the same summary.
TEST_F(ToTheCent, AssessmentBooksAddWhatTheyPrint)
{
    const struct { BookKindId book; int tax; int sections; } cases[] = {
        {BookKindId::Icms, db->icms, 2}, {BookKindId::Subst, db->subst, 2}, {BookKindId::Ipi, db->ipi, 2},
        {BookKindId::Grouped, db->icms, 2}};
    for (const auto &k : cases) {
        SCOPED_TRACE(int(k.book));
        TRpt_ApuracaoLivro form(k.book, env());
        form.def_cboMes->setCurrentIndex(1);
        if (k.book == BookKindId::Grouped)
            form.def_cboMesFinal->setCurrentIndex(1);
        form.chkModoTexto->setChecked(true);
        form.chkModoTextoClick();
        printed.clear();
        form.def_btnVisualizarClick();
        ASSERT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
        ASSERT_FALSE(printed.empty());
        // Sections: code (or state) rows, the group rows, then the totals.
        Money rows[5], groups[5];
        bool grouped = false;
        int sections = 0;
        const QRegularExpression cfop(QStringLiteral("^\\s*\\d\\.\\d{3}\\s*$")), state(QStringLiteral("^\\s*[A-Z]{2}\\s*$"));
        for (const QString &row : printedRows()) {
            const QStringList c = cells(row);
            if (c.size() < 7)
                continue;
            const bool code = c.size() >= 8 && c[1].trimmed().isEmpty() && cfop.match(c[2]).hasMatch();
            const bool byState = c.size() >= 9 && c[1].trimmed().isEmpty() && c[2].trimmed().isEmpty() && state.match(c[3]).hasMatch();
            const bool group = QRegularExpression(QStringLiteral("^\\s*\\d\\.0\\s*$")).match(c[1]).hasMatch();
            const bool totals = c[1].startsWith(QLatin1String("TOTAIS:"));
            if (!code && !byState && !group && !totals)
                continue;
            const int first = totals ? 2 : byState ? 4 : 3;
            for (int i = 0; i < 5; ++i) {
                const Money v = Br(c.value(first + i));
                if (code || byState) {
                    rows[i] += v;
                } else if (group) {
                    EXPECT_EQ(v, rows[i]) << "group " << c[1].trimmed().toStdString() << " column " << i;
                    groups[i] += v;
                    rows[i] = Money();
                } else {
                    EXPECT_EQ(v, grouped ? groups[i] : rows[i]) << "totals column " << i;
                    groups[i] = rows[i] = Money();
                }
            }
            grouped = group || (grouped && !totals);
            sections += totals ? 1 : 0;
        }
        EXPECT_EQ(sections, k.sections);
        if (k.book == BookKindId::Grouped)
            continue;
        // 011 (when there is a balance to pay) and 013 on their own captions' rows: the tax stored.
        int balanceRows = 0;
        for (const QString &row : printedRows())
            if (row.contains(QLatin1String("011-SALDO DEVEDOR")) || row.contains(QLatin1String("013-IMPOSTO A RECOLHER"))) {
                EXPECT_EQ(Br(cells(row).value(4)), stored(k.tax)) << row.toStdString();
                ++balanceRows;
            }
        EXPECT_EQ(balanceRows, 2);
    }

    TRpt_ApuracaoLivro form(BookKindId::Icms, env());
    form.def_cboMes->setCurrentIndex(1);
    form.PrepareReport();
    const AssessmentSummary &s = form.Summary();
    EXPECT_EQ(s.l001, M("1814.71"));
    EXPECT_EQ(s.l005, M("1325.12"));
    EXPECT_EQ(s.l009, M("170"));
    EXPECT_EQ(s.l013, stored(db->icms));
    report::DocumentPtr doc = form.ppReport1->generate();
    QStringList texts;
    for (const report::Page &p : doc->pages)
        for (const report::PageItem &it : p.items)
            texts << it.text;
    for (Money line : {s.l001, s.l005, s.l013})
        EXPECT_TRUE(texts.contains(display::formatNumber(QStringLiteral("#,##0.00"), line))) << shown(line).toStdString();
}

// The books of entries and exits: the month's totals are the sums of the rows printed (a
// document's value counts once), and their values per CFOP are the ICMS book's.
TEST_F(ToTheCent, EntriesAndExitsBooksAddWhatTheyPrint)
{
    // The ICMS book's accounting value per CFOP (its text pages).
    QHash<QString, Money> icmsBook;
    {
        TRpt_ApuracaoLivro icms(BookKindId::Icms, env());
        icms.def_cboMes->setCurrentIndex(1);
        icms.chkModoTexto->setChecked(true);
        icms.chkModoTextoClick();
        icms.def_btnVisualizarClick();
        for (const QString &row : printedRows()) {
            const QStringList c = cells(row);
            if (c.size() >= 8 && QRegularExpression(QStringLiteral("^\\s*\\d\\.\\d{3}\\s*$")).match(c[2]).hasMatch())
                icmsBook[c[2].trimmed()] = Br(c[3]);
        }
    }
    ASSERT_EQ(icmsBook.size(), 4);

    // The documents' totals: a contributor's IPI and ST count in them (purchase 2: 3.863,47 +
    // 386,35 + 85,00; sale 4: 3.863,47 + 386,35).
    struct Case { bool entries; const char *total; const char *tax; };
    for (const Case &k : {Case{true, "10027.68", "1325.12"}, Case{false, "15155.91", "1814.71"}}) {
        SCOPED_TRACE(k.entries ? "entries" : "exits");
        std::unique_ptr<TRpt_LivroRegistro> form;
        if (k.entries)
            form = std::make_unique<TRpt_RegistroEntrada>(env());
        else
            form = std::make_unique<TRpt_RegistroSaida>(env());
        form->def_cboMes->setCurrentIndex(1);
        form->def_cboMesFinal->setCurrentIndex(1);
        form->chkModoTexto->setChecked(true);
        form->chkModoTextoClick();
        form->def_btnVisualizarClick();
        ASSERT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
        // Rows: a document's value on each of its rows; the ICMS rows' tax.
        QHash<QString, Money> documents;
        Money tax, totalValue, totalTax;
        QHash<QString, Money> perCfop;
        for (const QString &row : printedRows()) {
            const QStringList c = cells(row);
            const bool docRow = k.entries ? c.size() > 16 && QRegularExpression("^\\d\\d/\\d\\d/\\d{4}$").match(c[1]).hasMatch()
                                          : c.size() > 14 && QRegularExpression("^\\d\\d $").match(c[4]).hasMatch();
            if (docRow) {
                const QString number = c[k.entries ? 4 : 3].trimmed();
                documents[number] = Br(c[k.entries ? 8 : 6]);
                const bool icmsRow = c[k.entries ? 10 : 8].trimmed() == QLatin1String("ICMS");
                if (icmsRow && (!k.entries || c[11].trimmed() == QLatin1String("1")))
                    tax += Br(c[k.entries ? 14 : 11]);
                continue;
            }
            if (c.size() > 10 && c.value(k.entries ? 9 : 7) == QLatin1String("TOTAL") && c.value(k.entries ? 10 : 8) == "ICMS") {
                totalValue = Br(c[k.entries ? 8 : 6]);
                totalTax = Br(c[k.entries ? 14 : 11]);
            }
            // The summary by CFOP: "|5.102|" and its value.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\|(\\d\\.\\d{3})\\|\\s*([\\d.,]+)\\|")).match(row);
            if (m.hasMatch() && !docRow)
                perCfop[m.captured(1)] = Br(m.captured(2));
        }
        Money docsSum;
        for (const Money &v : std::as_const(documents))
            docsSum += v;
        EXPECT_EQ(totalValue, docsSum);
        EXPECT_EQ(totalValue, M(k.total));
        EXPECT_EQ(totalTax, tax);
        EXPECT_EQ(totalTax, M(k.tax));
        ASSERT_FALSE(perCfop.isEmpty());
        for (auto it = perCfop.cbegin(); it != perCfop.cend(); ++it)
            EXPECT_EQ(it.value(), icmsBook.value(it.key())) << it.key().toStdString();

        // The template prints the same totals (and never the sum of unrounded taxes).
        form->chkModoTexto->setChecked(false);
        form->chkModoTextoClick();
        form->PrepareReport();
        report::DocumentPtr doc = form->ppReport1->generate();
        QStringList texts;
        for (const report::Page &p : doc->pages)
            for (const report::PageItem &it : p.items)
                texts << it.text.trimmed();
        for (const char *total : {k.total, k.tax})
            EXPECT_TRUE(texts.contains(shown(M(total)))) << total;
        EXPECT_FALSE(texts.contains(QStringLiteral("1.814,72")));
    }

    // The book of services: its total is the sum of the values printed.
    TRpt_RegistroServico services(env());
    services.def_cboMes->setCurrentIndex(1);
    services.def_cboMesFinal->setCurrentIndex(1);
    services.chkModoTexto->setChecked(true);
    services.chkModoTextoClick();
    printed.clear();
    services.def_btnVisualizarClick();
    ASSERT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
    Money values, total;
    for (const QString &row : printedRows()) {
        const QStringList c = cells(row);
        if (c.size() > 6 && QRegularExpression("^\\d\\d $").match(c[4]).hasMatch())
            values += Br(c[5]);
        if (c.size() > 2 && c[1].trimmed() == QLatin1String("TOTAL"))
            total = Br(c[2]);
    }
    EXPECT_EQ(total, values);
    EXPECT_EQ(total, M("1234.57"));
}

// The conference pages of purchases and sales: the totals line is the sum of the lines printed.
TEST_F(ToTheCent, ConferencePagesAddWhatTheyPrint)
{
    for (conference::KindId kind : {conference::KindId::Purchases, conference::KindId::Sales}) {
        SCOPED_TRACE(int(kind));
        std::unique_ptr<TRpt_Conferencia> form;
        if (kind == conference::KindId::Purchases)
            form = std::make_unique<TRpt_ConfEntrada>(env());
        else
            form = std::make_unique<TRpt_ConfSaida>(env());
        form->per_Inicial->setDate(QDate(2024, 2, 1));
        form->per_Final->setDate(QDate(2024, 2, 29));
        form->chkModoTexto->setChecked(true);
        form->def_TextPrint->OpcoesPreview.Preview = false;
        QTemporaryDir dir;
        form->def_TextPrint->OutputFile = dir.filePath(QStringLiteral("c.prn"));
        form->PrintTextSynthetic();
        printed = form->def_TextPrint->pages();
        Money tax, value;
        int totalsLines = 0;
        for (const QString &row : printedRows()) {
            const QStringList c = cells(row);
            if (c.size() > 9 && QRegularExpression("^\\s*\\d\\.\\d{3}$").match(c[2]).hasMatch())
                tax += Br(c[6]);   // a tax line: title, CFOP, base, rate, TVA, tax ...
            else if (c.size() >= 8 && QRegularExpression("\\d\\d/\\d\\d/\\d{4}").match(c[1]).hasMatch())
                value += Br(c[7]);
            if (row.startsWith(QLatin1String("| TOTAL: "))) {
                // The totals' cells, as the layout places them: tax, exempt, other, accounting value.
                QList<Money> amounts;
                int at = 9;
                for (const auto &[which, width] : conference::ConferenceTextLayout::of(kind, false).totals) {
                    amounts << Br(row.mid(at, width));
                    at += width;
                }
                ASSERT_EQ(amounts.size(), 4) << row.toStdString();
                ++totalsLines;
                EXPECT_EQ(amounts[0], tax);
                EXPECT_EQ(amounts[3], value);
                EXPECT_EQ(amounts[0], kind == conference::KindId::Purchases ? M("1325.12") + M("386.35") + M("85")
                                                                           : M("1814.71") + M("386.35"));
            }
        }
        EXPECT_EQ(totalsLines, 1);
    }
}

// The ICMS guide's principal and the DMA's balance are the tax stored; the DMA's balance is its
// debits less its credits as written.
TEST_F(ToTheCent, GuideAndDmaCarryTheTaxDue)
{
    guides::GuideQueries queries(db->conn());
    guides::GuideBuilder builder(*db->fiscal, queries);
    const guides::GuideRun run = builder.Build(
        monthoutputs::MonthGuide(GuideRules::GuideType::Dae, db->icms, QStringLiteral("02"), 2024, 2, QDate(2024, 3, 9)),
        nullptr, 1, 1);
    ASSERT_EQ(run.rows.size(), 1);
    EXPECT_EQ(run.rows[0].value(QStringLiteral("Valor")).value<Money>(), stored(db->icms));

    const QList<monthoutputs::DmaBalance> dma = monthoutputs::DmaBalances(*db, 2024, 2);
    EXPECT_FALSE(dma.isEmpty());
    for (const monthoutputs::DmaBalance &r : dma) {
        EXPECT_EQ(r.balance, r.debits - r.credits);
        EXPECT_EQ(r.balance, stored(db->icms));
    }
}

// SINTEGRA's records 50 hold each document's ICMS lines as stated.
TEST_F(ToTheCent, SintegraRecords50AreTheDocumentsLines)
{
    Money base, tax;
    for (const QString &line : monthoutputs::SintegraLines(*db, 1, QDate(2024, 2, 1), QDate(2024, 2, 29)))
        if (line.startsWith(QLatin1String("50"))) {
            base += Money::fromScaled(line.mid(69, 13).toLongLong(), 2);
            tax += Money::fromScaled(line.mid(82, 13).toLongLong(), 2);
        }
    const Money linesBase = db->scalar("select sum(i.it_valor_base) from item_lancamento_entrada i join lancamento_entrada l "
                                       "on l.id_empresa = i.id_empresa and l.id_filial = i.id_filial and l.id_lancamento = i.id_lancamento "
                                       "where i.id_imposto = 5 and l.la_entrada >= '2024-02-01'").toMoney()
                            + db->scalar("select sum(it_valor_base) from item_lancamento_saida where id_imposto = 5").toMoney();
    EXPECT_EQ(base, linesBase);
    EXPECT_EQ(tax, M("1325.12") + M("1814.71"));
}

} // namespace books
