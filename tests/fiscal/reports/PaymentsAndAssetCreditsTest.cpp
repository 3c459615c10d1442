// The service payments conference (one row per paid instalment with the document's tax lines,
// persons bound) and the fixed-asset ICMS credit listing (the instalment's place in its plan, the
// month summary, the range through the final month's last day, the empty range), both templates
// rendered, both screens shown.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/FixedAssetCreditListing.h"
#include "fiscal/reports/ServicePaymentsConference.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/PageModel.h"
#include "framework/report/Report.h"
#include "framework/routines/Errors.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QDateEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace conference;

namespace {

class PaymentsAndCredits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The seeded month provides services 21 and 22 and the purchases that serve as fixed
        // assets below.
        db.seedConferenceMonth();
        db.ctl.Reports = SourcePath("/reports/");
        // Service 22 (person 9, two tax lines) paid in three instalments in March; service 21
        // (person 7) once in March and once in April.
        for (const char *pay : {"2024-03-05", "2024-03-10", "2024-03-20"})
            db.exec(QStringLiteral("insert into parcela_servico (id_empresa, id_filial, id_lancamento, pr_pagamento, pr_valor) "
                                   "values (1, 1, 22, '%1', 33.33)").arg(QLatin1String(pay)));
        // These inserts are positional: company, branch, document, payment date, value. Service
        // 21's April payment lies outside March.
        db.exec("insert into parcela_servico values (1, 1, 21, '2024-03-12', 150)");
        db.exec("insert into parcela_servico values (1, 1, 21, '2024-04-12', 150)");
        // The month's first two purchases become assets a and b; their ids depend on the seeding,
        // so they are read back here.
        const QList<FixtureDoc> purchases = db.monthDocs(KindId::Purchases);
        a = purchases.at(0).id;
        b = purchases.at(1).id;
        // Asset A: four instalments of 10 (total 480), the first taken; asset B: two of 25 (total
        // 200), the second taken.
        addInstalment(a, 1, "2024-03-01", "10", "S", "480");
        addInstalment(a, 2, "2024-04-01", "10", "N", "480");
        addInstalment(a, 3, "2024-05-15", "10", "N", "480");
        addInstalment(a, 4, "2024-06-01", "10", "N", "480");
        addInstalment(b, 1, "2024-03-01", "25", "N", "200");
        addInstalment(b, 2, "2024-04-10", "25", "S", "200");
    }
    // Situation "S" marks an instalment as taken and "N" as not taken; each row stores the whole
    // plan's total.
    void addInstalment(int doc, int n, const char *due, const char *value, const char *situation, const char *total)
    {
        db.exec(QStringLiteral("insert into parcela_imobilizado (id_empresa, id_filial, id_lancamento, id_parcela, pi_vencimento, "
                               "pi_valor, pi_situacao, pi_valor_total_parcela) values (1, 1, %1, %2, '%3', %4, '%5', %6)")
                    .arg(doc).arg(n).arg(QLatin1String(due), QLatin1String(value), QLatin1String(situation), QLatin1String(total)));
    }
    books::BookEnv env() { return {&db.dm, db.fiscal.get(), &db.ctl}; }
    // Only non-empty texts are kept, in page and item order, so two renderings can be compared as
    // lists.
    static QStringList texts(const report::ReportDocument &doc)
    {
        QStringList out;
        for (const report::Page &p : doc.pages)
            for (const report::PageItem &i : p.items)
                if (!i.text.isEmpty())
                    out << i.text;
        return out;
    }
    // At least one page must be generated. The PDF goes to the screenshot folder, and where
    // pdftoppm exists, only the first page is turned into a PNG at 70 dpi.
    void render(report::Report &r, const QString &name)
    {
        report::DocumentPtr doc = r.generate();
        ASSERT_GE(doc->pageCount(), 1);
        const QString pdf = ScreenshotPath(QStringLiteral("template_") + name + QStringLiteral(".pdf"));
        report::exportDocument(*doc, report::Device::PDF, pdf);
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (!pdftoppm.isEmpty())
            EXPECT_EQ(QProcess::execute(pdftoppm, {"-r", "70", "-png", "-f", "1", "-l", "1", pdf,
                                                   ScreenshotPath(QStringLiteral("template_") + name)}), 0);
    }

    ConferenceTestDb db;
    TestHooks hooks;
    int a = 0, b = 0;
};

// No persons are set, so the conference covers every person for March.
ServicePaymentOptions march()
{
    ServicePaymentOptions o;
    o.company = 1;
    o.branch = 1;
    o.start = QDate(2024, 3, 1);
    o.end = QDate(2024, 3, 31);
    return o;
}

} // namespace

TEST_F(PaymentsAndCredits, EachPaidInstalmentIsARowWithItsDocumentsLines)
{
    const QueryRows rows = RunQuery(db.conn(), ServicePaymentsStatement(march()));
    QStringList got;
    for (int i = 0; i < rows.size(); ++i)
        got << rows.text(i, "ID_LANCAMENTO") + u'@' + rows.at(i, "PR_PAGAMENTO").toDate().toString("dd") + u'=' +
                   rows.money(i, "PR_VALOR").toString(2);
    // Rows come ordered by payment date, days 5, 10, 12 and 20; service 21's April payment is left
    // out.
    EXPECT_EQ(got, QStringList({"22@05=33.33", "22@10=33.33", "21@12=150.00", "22@20=33.33"}));
    // Binding the first row's columns to the lines statement gives service 22's two tax lines.
    const QueryRows lines = RunQuery(db.conn(), ServicePaymentLinesStatement(), rows.rowMap(0));
    EXPECT_EQ(lines.size(), 2);

    ServicePaymentOptions persons = march();
    persons.persons = {"7"};
    // Person 7 alone keeps service 21's single March payment; adding person 9 brings back all
    // four.
    EXPECT_EQ(RunQuery(db.conn(), ServicePaymentsStatement(persons)).size(), 1);
    persons.persons = {"7", "9"};
    EXPECT_EQ(RunQuery(db.conn(), ServicePaymentsStatement(persons)).size(), 4);
    // A key is a bound value, never SQL: a text that is no person id is refused as a value.
    persons.persons = {"7') or (1=1"};
    // Because the key is bound as a value, this text fails as a person id and throws, instead of
    // widening the filter.
    EXPECT_THROW(RunQuery(db.conn(), ServicePaymentsStatement(persons)), std::exception);
}

TEST_F(PaymentsAndCredits, ServicePaymentsScreenPicksPersonsAndRenders)
{
    TRpt_ConfPagServicos form(env());
    EXPECT_EQ(form.per_Inicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(form.per_Final->date(), QDate(2024, 3, 31));
    EXPECT_TRUE(form.Options().persons.isEmpty());   // the picker never opened
    // ShowPicker stands in for the dialog and checks only the entry whose first column starts with
    // "9 - ".
    form.ShowPicker = [](TsysDlgSelMany &p) {
        for (QTreeWidgetItemIterator it(p.SelList); *it; ++it)
            if ((*it)->text(0).startsWith("9 - "))
                (*it)->setCheckState(0, Qt::Checked);
    };
    form.btnRepresentante->click();
    EXPECT_EQ(form.Options().persons, QStringList{"9"});
    form.PrepareReport();
    // Person 9's service 22 has three March payments, 3 × 33,33 = 99,99.
    EXPECT_EQ(form.Rows().size(), 3);
    report::DocumentPtr doc = form.ppReport1->generate();
    const QStringList t = texts(*doc);
    EXPECT_TRUE(t.contains(QStringLiteral("99,99"))) << t.join('|').toStdString();   // the total paid
    render(*form.ppReport1, QStringLiteral("ConfServicoPag"));
    form.resize(760, 360);
    form.show();
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("ConfServicoPag_screen.png")));
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
}

TEST_F(PaymentsAndCredits, FixedAssetFiguresAndMonthSummary)
{
    // The range runs from 1 March to 31 May, so asset A's June instalment is outside it.
    FixedAssetRange r{1, 1, QDate(2024, 3, 1), QDate(2024, 5, 31)};
    const FixedAssetListing l = LoadFixedAssetListing(db.conn(), r);
    // In the expected rows, restante is total minus numero × valor: 480 − 1 × 10 = 470, 200 − 2 ×
    // 25 = 150, and 480 − 0 = 480 for a row with nothing taken.
    struct Row { int doc; const char *due; int numero; const char *valor; int parcelas; const char *total, *restante; };
    // The 15th of the final month is inside; a row without an instalment taken that day shows
    // 0, 0,00 and the whole total.
    const Row expected[] = {{a, "2024-03-01", 1, "10.00", 4, "480.00", "470.00"},
                            {a, "2024-04-01", 0, "0.00", 4, "480.00", "480.00"},
                            {a, "2024-05-15", 0, "0.00", 4, "480.00", "480.00"},
                            {b, "2024-03-01", 0, "0.00", 2, "200.00", "200.00"},
                            {b, "2024-04-10", 2, "25.00", 2, "200.00", "150.00"}};
    ASSERT_EQ(l.rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Row &e = expected[i];
        EXPECT_EQ(l.rows.at(i, "ID_LANCAMENTO").toInt(), e.doc);
        EXPECT_EQ(l.rows.at(i, "PI_VENCIMENTO").toDate(), QDate::fromString(QLatin1String(e.due), Qt::ISODate));
        const FixedAssetFigures &f = l.figures[size_t(i)];
        EXPECT_EQ(f.numero, e.numero);
        EXPECT_EQ(f.valor.toString(2), QLatin1String(e.valor));
        EXPECT_EQ(f.parcelas, e.parcelas);
        EXPECT_EQ(f.total.toString(2), QLatin1String(e.total));
        EXPECT_EQ(f.restante().toString(2), QLatin1String(e.restante));
    }
    // March kept 1 March (both assets add their totals); April kept the 10th (asset B only, its
    // taken instalment reversed); May the 15th.
    EXPECT_EQ(l.months[0].mes, QStringLiteral("janeiro"));
    EXPECT_EQ(l.months[2].mes, QStringLiteral("Março"));
    EXPECT_EQ(l.months[2].valor.toString(2), QStringLiteral("680.00"));
    EXPECT_EQ(l.months[2].estorno.toString(2), QStringLiteral("10.00"));
    EXPECT_EQ(l.months[3].valor.toString(2), QStringLiteral("200.00"));
    EXPECT_EQ(l.months[3].estorno.toString(2), QStringLiteral("25.00"));
    EXPECT_EQ(l.months[4].valor.toString(2), QStringLiteral("480.00"));
    EXPECT_EQ(l.months[0].valor, Money());
}

TEST_F(PaymentsAndCredits, FixedAssetScreenRangeEmptyAndRender)
{
    TRpt_ParcelaImobilizado form(env());
    // Combo indexes run from 0 for January, so 4 is May and 2 is March; a start after the end is
    // refused with the message checked below.
    form.def_cboMes->setCurrentIndex(4);        // May
    form.def_cboMesFinal->setCurrentIndex(2);   // March
    try {
        form.PrepareReport();
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !"));
    }
    form.def_cboMes->setCurrentIndex(0);
    form.def_cboMesFinal->setCurrentIndex(1);
    // January to February has no instalments, so a box is shown and the run stops with
    // SilentAbort.
    EXPECT_THROW(form.PrepareReport(), SilentAbort);
    EXPECT_EQ(hooks.boxes.texts().value(0), QStringLiteral("Não foi encontrado Registro nesse Periodo"));

    form.def_cboMes->setCurrentIndex(2);
    form.def_cboMesFinal->setCurrentIndex(4);
    // The range ends on the final month's last day, not its first.
    EXPECT_EQ(form.Range().end, QDate(2024, 5, 31));
    form.PrepareReport();
    report::DocumentPtr first = form.RptParcela_imobilizado->generate();
    const QStringList t = texts(*first);
    // 670,00 and 175,00 equal the summary's 680 − 10 and 200 − 25; 470,00 and 150,00 are the rows'
    // remaining amounts.
    for (const char *s : {"470,00", "150,00", "680,00", "670,00", "175,00", "Março", "2024"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << " in " << t.join('|').toStdString();
    // Preview, then print: the same figures.
    EXPECT_EQ(texts(*form.RptParcela_imobilizado->generate()), t);
    render(*form.RptParcela_imobilizado, QStringLiteral("ParcelaImobilizado1"));
    form.resize(760, 360);
    form.show();
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("ParcelaImobilizado_screen.png")));
}
