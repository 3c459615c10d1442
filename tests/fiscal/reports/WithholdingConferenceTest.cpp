// The conference of federal taxes withheld on services: rows per person, tax, rate and state;
// person and state filters bound; two persons of one name in two blocks; the text pages of both
// screens against golden pages (tests/fiscal/reports/fixtures), their breaks (row 45 on line 55,
// row 46 on line 8 under a fresh header, no page begun after the last row); the pickers kept by a
// second screen and forgotten on a company change; both templates rendered.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/WithholdingConference.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/fiscal/books/BookGolden.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace conference;

namespace {

class Withholdings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pickers outlive the screens of a company: each test starts without the choices an
        // earlier one left in them (company 1 is every test's).
        for (bool taken : {false, true})
            TRpt_RegistroConfImposto::PersonPicker(taken).reset();
        TRpt_RegistroConfImposto::StatePicker().reset();
        db.seedConferenceMonth();
        db.ctl.Reports = SourcePath("/reports/");
        // Person 10 bears the name of person 9; person 11 lives in RJ.
        db.call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 7}, {"PMU_DESCRICAO", "RIO DE JANEIRO"}, {"PID_UF", "RJ"}});
        db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 10}, {"PID_MUNICIPIO", 2},
                                            {"PRE_RAZAO_SOCIAL", "MARIA DE CAMPINAS"}, {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "N"}});
        db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 11}, {"PID_MUNICIPIO", 7},
                                            {"PRE_RAZAO_SOCIAL", "CARIOCA SERVICOS"}, {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "N"}});
        FixtureDoc d{KindId::Services, 40, 1, QDate(2024, 3, 10), 10, M("500"), "NF", "1", 4040};
        d.lines = {FixtureLine{13, "", M("500"), M("3.25")}};
        db.addDoc(d);
        FixtureDoc e{KindId::Services, 41, 1, QDate(2024, 3, 11), 11, M("900"), "NF", "1", 4141};
        e.lines = {FixtureLine{13, "", M("900"), M("5.85")}};
        db.addDoc(e);
        // A second rate of PIS for person 9.
        db.exec("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
                "it_valor_base, it_valor_imposto) values (1, 1, 22, 13, 1.65, 100, 1.65)");
    }
    WithholdingOptions march(bool taken = false)
    {
        WithholdingOptions o;
        o.taken = taken;
        o.company = 1;
        o.branch = 1;
        o.start = QDate(2024, 3, 1);
        o.end = QDate(2024, 3, 31);
        return o;
    }
    QList<QStringList> rowsOf(const WithholdingOptions &o)
    {
        const QueryRows r = RunQuery(db.conn(), WithholdingStatement(o));
        QList<QStringList> out;
        for (int i = 0; i < r.size(); ++i)
            out << QStringList{r.text(i, "ID_REPRESENTANTE"), r.text(i, "IM_DESCRICAO"),
                               r.money(i, "IT_ALIQUOTA").toString(2), o.taken ? QString() : r.text(i, "ID_UF"),
                               r.money(i, "VALOR").toString(2)};
        return out;
    }

    std::unique_ptr<TRpt_RegistroConfImposto> screen(bool taken)
    {
        const books::BookEnv env{&db.dm, db.fiscal.get(), &db.ctl};
        if (taken)
            return std::make_unique<TRpt_RegistroConfImpostoTomado>(env);
        return std::make_unique<TRpt_RegistroConfImposto>(env);
    }
    // The text pages of a screen for a period, printed to a file (no preview).
    std::vector<textprint::TextPage> textPages(bool taken, QDate start, QDate end, int *lastPage = nullptr)
    {
        std::unique_ptr<TRpt_RegistroConfImposto> form = screen(taken);
        form->per_Inicial->setDate(start);
        form->per_Final->setDate(end);
        form->chkModoTexto->setChecked(true);
        form->def_TextPrint->OpcoesPreview.Preview = false;
        form->def_TextPrint->OutputFile = dir.filePath("w.prn");
        form->PrintTextMode();
        if (lastPage)
            *lastPage = form->LastPageNo;
        return form->def_TextPrint->pages();
    }
    // Rates 21%, 22%, ... of PIS for person 7 on its service of the 15th.
    void addPisRates(int count)
    {
        for (int i = 1; i <= count; ++i)
            db.exec(QStringLiteral("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, "
                                   "it_aliquota, it_valor_base, it_valor_imposto) values (1, 1, 21, 13, %1, 10, 1)")
                        .arg(20 + i));
    }

    ConferenceTestDb db;
    TestHooks hooks;
    QTemporaryDir dir;
};

} // namespace

TEST_F(Withholdings, RowsPerPersonTaxRateAndState)
{
    using R = QStringList;
    // Ordered by name, then person: CARIOCA (11), JOAO (7), MARIA 9 and MARIA 10 apart, PESSOA 2.
    EXPECT_EQ(rowsOf(march()), (QList<R>{{"11", "PIS", "10.00", "RJ", "5.85"},
                                         {"7", "ISS", "10.00", "BA", "15.00"},
                                         {"9", "ISS", "10.00", "SP", "5.00"},
                                         {"9", "PIS", "1.65", "SP", "1.65"},
                                         {"9", "PIS", "10.00", "SP", "0.65"},
                                         {"10", "PIS", "10.00", "SP", "3.25"},
                                         {"2", "ISS", "10.00", "SP", "4.00"}}));
    WithholdingOptions persons = march();
    persons.persons = {"7", "9", "11"};
    EXPECT_EQ(rowsOf(persons).size(), 5);
    WithholdingOptions states = march();
    states.states = {"SP", "RJ"};
    EXPECT_EQ(rowsOf(states).size(), 6);
    WithholdingOptions taken = march(true);
    EXPECT_EQ(rowsOf(taken).size(), 4);   // 31 ISS; 32 ISS and COFINS; 33 ISS
}

TEST_F(Withholdings, TextPagesOfBothScreensAgainstGoldenPages)
{
    // Services rendered, 1 to 15 March: CARIOCA (RJ) with PIS and a withholding of nothing (blank)
    // under an accented tax; JOAO (accents removed) with ISS and 41 rates of PIS, amounts into the
    // millions, breaking its block over two pages; MARIA 9 with two rates of PIS, then MARIA 10,
    // one name in two blocks.
    db.exec("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
            "it_valor_base, it_valor_imposto) values (1, 1, 41, 19, 3, 900, 0)");
    for (int i = 1; i <= 41; ++i)
        db.exec(QStringLiteral("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, "
                               "it_aliquota, it_valor_base, it_valor_imposto) values (1, 1, 21, 13, %1, %2, %3)")
                    .arg(i)
                    .arg((M("1234.56") * (i * i)).toString(2))
                    .arg((M("1234.56") * (i * i)).percent(Money::fromInt(i)).toString(2)));
    const struct { bool taken; const char *golden; int pages; } cases[] = {
        {false, "retencao_impostos.txt", 2},
        {true, "retencao_impostos_tomados.txt", 1},   // JOAO with ISS and COFINS, MARIA 9 with ISS
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        int lastPage = 0;
        const std::vector<textprint::TextPage> pages = textPages(c.taken, QDate(2024, 3, 1), QDate(2024, 3, 15), &lastPage);
        EXPECT_EQ(int(pages.size()), c.pages);
        EXPECT_EQ(lastPage, c.pages);
        CompareGoldenFile(SourcePath("/tests/fiscal/reports/fixtures/") + QString::fromLatin1(c.golden),
                          QString::fromLatin1(c.golden), pages);
    }
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
}

TEST_F(Withholdings, TextPagesBreakAfterRow45AndKeepTheHeaderClear)
{
    // 46 rates of PIS for person 7 in one document.
    addPisRates(46);
    const std::vector<textprint::TextPage> pages = textPages(false, QDate(2024, 3, 15), QDate(2024, 3, 15));
    ASSERT_EQ(pages.size(), 2u);
    auto at = [&](size_t page, int line) {
        for (const textprint::TextRun &r : pages[page].runs)
            if (r.line == line && r.column == 1)
                return r.text;
        return QString();
    };
    // Person 7 has ISS 10% and PIS 21%..66%: 47 rows; the 45th on line 55, the 46th on line 8.
    EXPECT_TRUE(at(0, 9).startsWith("CLIENTE: JOAO DA CONFERENCIA LTDA"));
    EXPECT_TRUE(at(0, 55).startsWith("PIS")) << at(0, 55).toStdString();
    EXPECT_TRUE(at(1, 7).isEmpty() || at(1, 7) == "|");
    EXPECT_TRUE(at(1, 8).startsWith("PIS")) << at(1, 8).toStdString();
    for (const textprint::TextRun &r : pages[0].runs)
        if (r.line == 4 && r.column == 60)
            EXPECT_EQ(r.text, "    FOLHA/LIVRO :0001/0000");
}

TEST_F(Withholdings, NoPageIsBegunAfterTheLastRow)
{
    // ISS and 44 rates of PIS: the 45th and last row on line 55 ends the print on page 1.
    addPisRates(44);
    int lastPage = 0;
    const std::vector<textprint::TextPage> pages = textPages(false, QDate(2024, 3, 15), QDate(2024, 3, 15), &lastPage);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(lastPage, 1);
}

TEST_F(Withholdings, PickersOutliveAScreenButNotACompany)
{
    {
        TRpt_RegistroConfImposto first({&db.dm, db.fiscal.get(), &db.ctl});
        first.qryRepresentante->setParam("id_empresa", db::Value(1));
        PrepareSelMany(TRpt_RegistroConfImposto::PersonPicker(false), first.qryRepresentante, "ID_REPRESENTANTE",
                       "ID_REPRESENTANTE;RE_RAZAO_SOCIAL");
        first.qryRepresentante->close();
        TsysDlgSelMany &p = *TRpt_RegistroConfImposto::PersonPicker(false);
        for (QTreeWidgetItemIterator it(p.SelList); *it; ++it)
            if ((*it)->text(0).startsWith("7 - "))
                (*it)->setCheckState(0, Qt::Checked);
    }
    TRpt_RegistroConfImposto second({&db.dm, db.fiscal.get(), &db.ctl});
    EXPECT_EQ(second.Options().persons, QStringList{"7"});
    db.ctl.Empresa = 2;
    TRpt_RegistroConfImposto other({&db.dm, db.fiscal.get(), &db.ctl});
    EXPECT_TRUE(other.Options().persons.isEmpty());
    db.ctl.Empresa = 1;
}

TEST_F(Withholdings, BothTemplatesRender)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    for (bool taken : {false, true}) {
        std::unique_ptr<TRpt_RegistroConfImposto> form = screen(taken);
        form->per_Inicial->setDate(QDate(2024, 3, 1));
        form->per_Final->setDate(QDate(2024, 3, 31));
        form->PrepareReport();
        report::DocumentPtr doc = form->ppReport1->generate();
        ASSERT_GE(doc->pageCount(), 1);
        const QString name = taken ? QStringLiteral("ConfRetencaoImpostoTomado") : QStringLiteral("ConfRetencaoImposto");
        const QString pdf = ScreenshotPath(QStringLiteral("template_") + name + QStringLiteral(".pdf"));
        report::exportDocument(*doc, report::Device::PDF, pdf);
        if (!pdftoppm.isEmpty())
            QProcess::execute(pdftoppm, {"-r", "70", "-png", pdf, ScreenshotPath(QStringLiteral("template_") + name)});
        form->resize(760, 360);
        form->show();
        EXPECT_TRUE(SaveScreenshot(form.get(), name + QStringLiteral("_screen.png")));
    }
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
}

// A person's rows are bases of several taxes over one service: "TOTAL DA PESSOA" prints the
// person's service value once (not ISS base + PIS base), "TOTAL GERAL" the sum of the persons'
// totals as printed, and the withheld values add up as printed.
TEST_F(Withholdings, PersonAndGeneralTotalsCountEachServiceOnce)
{
    // CARIOCA's service of 900,00 bears PIS and now ISS: two bases of 900,00, one service.
    db.exec("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
            "it_valor_base, it_valor_imposto) values (1, 1, 41, 12, 5, 900, 45)");
    std::unique_ptr<TRpt_RegistroConfImposto> form = screen(false);
    form->per_Inicial->setDate(QDate(2024, 3, 1));
    form->per_Final->setDate(QDate(2024, 3, 31));
    form->PrepareReport();
    report::DocumentPtr doc = form->ppReport1->generate();
    QStringList texts;
    for (const report::Page &p : doc->pages)
        for (const report::PageItem &it : p.items)
            if (it.kind == report::PageItem::Kind::Text)
                texts << it.text;
    auto amount = [](const QString &t) { return Money::parseBr(t); };
    QList<Money> personBases, personValues;
    Money generalBase, generalValue, rowValues;
    for (int i = 0; i + 2 < texts.size(); ++i) {
        if (texts[i] == QLatin1String("TOTAL DA PESSOA")) {
            personBases << amount(texts[i + 1]);
            personValues << amount(texts[i + 2]);
        } else if (texts[i] == QLatin1String("TOTAL GERAL")) {
            generalBase = amount(texts[i + 1]);
            generalValue = amount(texts[i + 2]);
        }
    }
    ASSERT_EQ(personBases.size(), 5);   // CARIOCA, JOAO, MARIA 9, MARIA 10, PESSOA 2
    const QueryRows rows = form->Rows();
    for (int r = 0; r < rows.size(); ++r)
        rowValues += rows.money(r, QStringLiteral("VALOR")).inCents();
    EXPECT_EQ(personBases.value(0), M("900"));   // CARIOCA: the service, not 1.800,00
    EXPECT_EQ(personValues.value(0), M("50.85"));   // 5,85 PIS + 45,00 ISS
    Money sumBases, sumValues;
    for (int i = 0; i < personBases.size(); ++i)
        sumBases += personBases[i], sumValues += personValues[i];
    EXPECT_EQ(generalBase, sumBases) << [&] { QStringList t; for (Money m : personBases) t << m.toBrString(); return t.join(QLatin1Char(' ')).toStdString(); }();
    EXPECT_EQ(generalValue, sumValues);
    EXPECT_EQ(generalValue, rowValues);
}
