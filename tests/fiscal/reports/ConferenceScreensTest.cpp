// The four conference screens on the fixture month: every template each choice leads to loads
// against the screen's pipelines and handlers, renders to PDF and PNG (for a person to look at),
// shows the handlers' effects (the payment term, the group totals and the running accounting
// total of the grouped templates); screenshots of the screens; the per-day running totals; a
// missing template named in the message while the text mode still prints.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/ConferenceReport.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "framework/report/ReportError.h"
#include "framework/routines/DisplayFormats.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace conference;

namespace {

class ConferenceScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedConferenceMonth();
        db.ctl.Reports = SourcePath("/reports/");
    }
    std::unique_ptr<TRpt_Conferencia> screen(KindId kind) { return db.screen(kind); }

    static bool contains(const report::ReportDocument &doc, const QString &text)
    {
        for (const report::Page &p : doc.pages)
            for (const report::PageItem &it : p.items)
                if (it.text == text)
                    return true;
        return false;
    }

    ConferenceTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(ConferenceScreens, EveryTemplateLoadsRendersAndShowsItsHandlers)
{
    struct Case
    {
        KindId kind;
        std::function<void(TRpt_Conferencia &)> choose;
        const char *file;
        QStringList shows;
    };
    auto analytic = [](TRpt_Conferencia &f) { f.rgTipoRel->setItemIndex(1); f.rgTpRelatorioClick(); };
    auto byState = [](TRpt_Conferencia &f) { f.CkEstado->setChecked(true); f.CkEstadoClick(); };
    auto byMunicipality = [](TRpt_Conferencia &f) { f.CkMunicipio->setEnabled(true); f.CkMunicipio->setChecked(true); f.CkMunicipioClick(); };
    auto perDay = [](TRpt_Conferencia &f) { f.CheckAgrupa->setChecked(true); f.CheckAgrupaClick(); };
    auto none = [](TRpt_Conferencia &) {};
    const Case cases[] = {
        // The period's totals tax by tax: ICMS 1.750,00 of base and IPI 1.000,00 (never added into
        // one 2.750,00 that is no tax's base).
        {KindId::Purchases, none, "ConfEntrada", {"À Prazo", "JOÃO DA CONFERÊNCIA LTDA", "1.102", "1.750,00", "270,00", "10,00"}},
        {KindId::Purchases, analytic, "ConfEntrada2", {"OBSERVAÇÃO 1"}},
        // BA: base 2000; SP: base 750 + exempt 10 + other 6; the summary adds each group's
        // documents once (1.100 + 575 + 200), not the IPI line's base again.
        {KindId::Purchases, byState, "ConfEntrada_agrupado_uf", {"2.000,00", "750,00", "1.875,00"}},
        {KindId::Purchases, byMunicipality, "ConfEntrada_agrupado", {"2.000,00", "500,00", "250,00", "1.875,00"}},
        {KindId::Purchases, perDay, "ConfEntradaTotDia", {"1.100,00", "1.875,00"}},
        {KindId::Sales, none, "ConfSaida", {"À Prazo", "5.102"}},
        {KindId::Sales, analytic, "ConfSaida2", {}},
        // 300 + 400 + 120 of documents (the IPI line of the second is no further document).
        {KindId::Sales, byState, "ConfSaida_agrupado_uf", {"800,00", "400,00", "820,00"}},
        {KindId::Sales, byMunicipality, "ConfSaida_agrupado", {"800,00", "100,00", "300,00", "820,00"}},
        {KindId::Sales, perDay, "ConfSAIDATotDia", {}},
        {KindId::Services, none, "ConfServico", {"Prestação de Serviços", "ISS Retido por Terceiro", "ADMINISTRACAO"}},
        {KindId::Services, analytic, "ConfServico2", {}},
        {KindId::Services, byMunicipality, "ConfServico_agrupado", {"300,00", "80,00", "200,00", "480,00"}},
        {KindId::Services, perDay, "ConfServicoTotDia", {}},
        {KindId::ServicesTaken, none, "ConfServicoTomado", {"À Prazo"}},
        {KindId::ServicesTaken, analytic, "ConfServicoTomado2", {}},
        {KindId::ServicesTaken, perDay, "ConfServicoTomadoTotDia", {}},
    };
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        auto form = screen(c.kind);
        c.choose(*form);
        form->PrepareReport();
        EXPECT_TRUE(form->ppReport1->templateFileName().endsWith(QString::fromLatin1(c.file) + QStringLiteral(".rtm")));
        ASSERT_TRUE(form->ppReport1->isLoaded());
        report::DocumentPtr doc = form->ppReport1->generate();
        ASSERT_GE(doc->pageCount(), 1);
        for (const QString &text : c.shows)
            EXPECT_TRUE(contains(*doc, text)) << "lacks " << text.toStdString();
        // The period's totals (not the per-day listing's day sums) are the taxes' own.
        if (!QByteArray(c.file).endsWith("TotDia"))
            EXPECT_FALSE(contains(*doc, QStringLiteral("2.750,00"))) << "a total of different taxes";
        // The summary band zeroes the running total, so a second preview starts from zero.
        EXPECT_EQ(form->RunningAccountingTotal, Money());
        const QString pdf = ScreenshotPath(QStringLiteral("template_%1.pdf").arg(QString::fromLatin1(c.file)));
        report::exportDocument(*doc, report::Device::PDF, pdf);
        if (!pdftoppm.isEmpty())
            EXPECT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"), pdf,
                                                   ScreenshotPath(QStringLiteral("template_") + QString::fromLatin1(c.file))}),
                      0);
        // A second preview gives the same pages.
        report::DocumentPtr again = form->ppReport1->generate();
        EXPECT_EQ(again->pageCount(), doc->pageCount());
        for (const QString &text : c.shows)
            EXPECT_TRUE(contains(*again, text)) << "second preview lacks " << text.toStdString();
    }
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The period's totals tax by tax are the listing's own sums once it has passed its last row; a
// template reading them before (above the listing) has them from their statement: the same.
TEST_F(ConferenceScreens, ThePeriodTotalsAreTheSameBeforeAndAfterTheListing)
{
    auto form = screen(KindId::Purchases);
    form->PrepareReport();
    report::Pipeline *totals = form->ppReport1->pipelines().find(QStringLiteral("plTotais"));
    ASSERT_NE(totals, nullptr);
    auto rows = [totals] {
        QStringList out;
        totals->open({});
        while (totals->next()) {
            QStringList row{totals->value(QStringLiteral("IM_TITULO")).toString()};
            for (const char *f : {"SUM", "SUM_1", "SUM_2", "SUM_3"})
                row << totals->value(QString::fromLatin1(f)).value<Money>().toString(2);
            out << row.join(QLatin1Char(' '));
        }
        return out;
    };
    QStringList fromStatement;
    for (const auto &[title, t] : form->Data().totalsByTax())
        fromStatement << QStringList{title, t.base.toString(2), t.tax.toString(2), t.exempt.toString(2), t.other.toString(2)}
                             .join(QLatin1Char(' '));
    ASSERT_EQ(fromStatement.size(), 2);   // ICMS and IPI
    EXPECT_EQ(rows(), fromStatement);     // before the listing ran
    form->ppReport1->generate();
    EXPECT_EQ(rows(), fromStatement);     // the listing's sums
    form->PrepareReport();                // a new run starts from the statement again
    EXPECT_EQ(rows(), fromStatement);
}

TEST_F(ConferenceScreens, PerDayRunningTotalsOverThreeDays)
{
    auto form = screen(KindId::Purchases);
    form->CheckAgrupa->setChecked(true);
    form->CheckAgrupaClick();
    form->PrepareReport();
    MemoryDataSet &t = *form->TableTotal;
    ASSERT_EQ(t.recordCount(), 3);
    const QStringList contabil{"1100", "1675", "1875"}, base{"2000", "2500", "2750"};
    for (int r = 0; r < 3; ++r) {
        t.setCurrentRow(r);
        EXPECT_EQ(t.fieldByName("TOT_VAL_CONTABIL").value().value<Money>(), Money::parse(contabil[r])) << r;
        EXPECT_EQ(t.fieldByName("TOT_VAL_BASE").value().value<Money>(), Money::parse(base[r])) << r;
    }
    t.setCurrentRow(0);
    // The first day's document has two lines: its accounting value counts once.
    EXPECT_EQ(t.fieldByName("VAL_CONTABIL").value().value<Money>(), M("1100"));
}

TEST_F(ConferenceScreens, AMissingTemplateIsNamedAndTheTextModeStillPrints)
{
    auto form = screen(KindId::Purchases);
    form->RptName->setText(QStringLiteral("/nao/existe/Meu.rtm"));
    try {
        form->PrepareReport();
        FAIL() << "a missing template printed";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Meu.rtm"))) << e.what();
    }
    form->chkModoTexto->setChecked(true);
    form->def_TextPrint->OpcoesPreview.Preview = false;
    form->def_TextPrint->OutputFile = ScreenshotPath(QStringLiteral("conference_text.prn"));
    EXPECT_NO_THROW(form->PrintTextSynthetic());
    EXPECT_GE(form->LastPageNo, 1);
}

TEST_F(ConferenceScreens, CommandsAndScreenshots)
{
    RegisterReportsCommands();
    for (const char *cmd : {"PluginConfEntrada", "PluginConfSaida", "PluginConfServico", "PluginConfServicoTomado"})
        EXPECT_TRUE(FiscalCommandTable::Instance().Find(QString::fromLatin1(cmd))) << cmd;
    const struct { KindId kind; const char *shot; } shots[] = {
        {KindId::Purchases, "conf_entrada.png"}, {KindId::Sales, "conf_saida.png"},
        {KindId::Services, "conf_servico.png"}, {KindId::ServicesTaken, "conf_servico_tomado.png"}};
    for (const auto &s : shots) {
        auto form = screen(s.kind);
        form->resize(760, 420);
        form->show();
        EXPECT_TRUE(SaveScreenshot(form.get(), QString::fromLatin1(s.shot)));
    }
}
