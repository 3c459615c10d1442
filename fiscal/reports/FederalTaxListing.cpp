/*
 * Builds the federal tax listing: a year form with a quarter combo and a regime radio group, a
 * report fed by one stored-procedure query, and report event handlers that fill labels and totals.
 * PrepareReport binds the query to company, branch, quarter, year and regime, resets Credits,
 * computes them only for Lucro Real, then picks the regime's template before the base preparation
 * runs. QuarterCreditsOf gathers three months of purchases and PIS/COFINS adjustment credits and
 * hands them to QuarterCredits::Compute. The header-band handler reads Credits, so PrepareReport
 * must run before the report generates.
 */
#include "fiscal/reports/FederalTaxListing.h"

#include "fiscal/books/AssessmentListings.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/Errors.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using ListingRules::FederalRegime;
using ListingRules::QuarterCredits;

namespace listings {

namespace {

// Sums the three credit slots of every adjustment row for the company, branch, tax and month;
// coalesce turns an empty slot into 0 so one null does not void the row's sum.
Money otherCredits(db::Connection &conn, int company, int branch, int tax, const QDate &month)
{
    // Every adjustment row of the month (one per period of the tax), each empty slot 0.
    db::Statement st(conn, QStringLiteral(
        "select sum(coalesce(dc_val_credito1, 0) + coalesce(dc_val_credito2, 0) + coalesce(dc_val_credito3, 0))"
        " as total from outro_deb_cre where id_empresa = :id_empresa and id_filial = :id_filial"
        " and id_imposto = :id_imposto and dc_exercicio = :dc_exercicio"));
    st.bind(QStringLiteral("id_empresa"), company);
    st.bind(QStringLiteral("id_filial"), branch);
    st.bind(QStringLiteral("id_imposto"), tax);
    st.bind(QStringLiteral("dc_exercicio"), month);
    st.open();
    // An aggregate without grouping yields a single row, so only the first is read; when no row
    // comes back the result is a default Money.
    const Money total = st.next() ? st.value(0).toMoney() : Money();
    st.close();
    return total;
}

} // namespace

// Walks the quarter's three months from FirstMonthOfQuarter, each on day 1: with first month F the
// dates are F, F+1 and F+2, and slot m of each array holds month F+m.
QuarterCredits QuarterCreditsOf(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int company, int branch,
                                int year, int quarter)
{
    std::array<Money, 3> purchases, pis, cofins;
    const int first = ListingRules::FirstMonthOfQuarter(quarter);
    for (int m = 0; m < 3; ++m) {
        const QDate month(year, first + m, 1);
        // The ICMS tax id is looked up each month, and a non-positive id raises a system error
        // before any total for that month is read.
        const int icms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
        if (icms <= 0)
            RaiseSysError(QString::fromUtf8(books::kIcmsNormalMissing));
        // The purchases of a month are the accounting value (contabil) of the ICMS entry movements
        // of the purchase classes in the given regions.
        purchases[size_t(m)] = fiscal.Total_Acf(company, branch, icms, fiscal::mvEntrada,
                                                QString::fromLatin1(books::kPurchaseClasses), month,
                                                fiscal::RegionsStateOtherAbroad, false, QLatin1Char('1'))
                                   .contabil;
        pis[size_t(m)] = otherCredits(conn, company, branch, fiscal::ImpostoPis, month);
        cofins[size_t(m)] = otherCredits(conn, company, branch, fiscal::ImpostoCofins, month);
    }
    // All three arrays are filled before Compute, which derives every row of the credits block
    // from them.
    return QuarterCredits::Compute(purchases, pis, cofins);
}

} // namespace listings

// Starts the year choice at 1990, places the quarter box at position 1 and the regime group at
// position 2 of OptionsRow.
TRpt_ListImpostoFed::TRpt_ListImpostoFed(books::BookEnv env, QWidget *parent)
    : TListingYearForm(env, 1990, parent)
{
    setWindowTitle(QStringLiteral("Listagem de Impostos Federais"));
    def_labComentario->setText(QStringLiteral("Listagem de Impostos Federais"));
    def_labDescComentario->setText(QStringLiteral("Selecione o ano e o trimestre abaixo e clique em imprimir"));

    auto *gbTrimestre = new QGroupBox(QStringLiteral("Trimestre"), clientArea);
    gbTrimestre->setObjectName(QStringLiteral("GroupBoxTrimestre"));
    auto *tl = new QHBoxLayout(gbTrimestre);
    cboTrimestre = new QComboBox(gbTrimestre);
    cboTrimestre->setObjectName(QStringLiteral("cboTrimestre"));
    cboTrimestre->addItems({QStringLiteral("1 trimestre"), QStringLiteral("2 trimestre"), QStringLiteral("3 trimestre"),
                            QStringLiteral("4 trimestre")});
    tl->addWidget(cboTrimestre);
    OptionsRow->insertWidget(1, gbTrimestre);
    // The order of these items is the index order Regime() maps: 0 Lucro Presumido, 1 Simples, 2
    // Lucro Real.
    GroupImposto = new TRadioGroup(QString(), {QStringLiteral("Lucro Presumido"), QStringLiteral("Simples"),
                                               QStringLiteral("Lucro Real")},
                                   3, clientArea);
    GroupImposto->setObjectName(QStringLiteral("GroupImposto"));
    OptionsRow->insertWidget(2, GroupImposto);
    clientLayout->addStretch(1);
    // QuarterOfMonth returns 1 to 4, hence the minus 1 for the combo index; with no control record
    // month 1 gives the first quarter.
    cboTrimestre->setCurrentIndex(ListingRules::QuarterOfMonth(Env.ctl ? int(Env.ctl->Mes) : 1) - 1);

    ppBDEPipeline1 = std::make_unique<books::BookQuery>(
        QStringLiteral("ppBDEPipeline1"), Env.dm->conn(),
        QStringLiteral("select * from SP_LIST_IMPOSTOS_FEDERAIS (:PID_EMPRESA, :PID_FILIAL, :PTRIMESTRE, :PANO, :PREGIME)"));
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    // The initial template name has no folder; PrepareReport replaces it with the folder-prefixed
    // name for the chosen regime.
    ppReport1->setTemplateFileName(ListingRules::FederalTemplateName(FederalRegime::LucroPresumido));
    AddBranchPipelines(ppReport1);
    ppReport1->addPipeline(ppBDEPipeline1.get());
    addHandlers();
    SetReport(ppReport1);
}

TRpt_ListImpostoFed::~TRpt_ListImpostoFed() = default;

FederalRegime TRpt_ListImpostoFed::Regime() const
{
    // Any index other than 1 or 2, including -1 when nothing is selected, falls to Lucro
    // Presumido.
    switch (GroupImposto->itemIndex()) {
    case 1: return FederalRegime::Simples;
    case 2: return FederalRegime::LucroReal;
    default: return FederalRegime::LucroPresumido;
    }
}

void TRpt_ListImpostoFed::CalculaCompras()
{
    // Resetting first means a raised error inside QuarterCreditsOf leaves Credits at zero rather
    // than the previous quarter's figures.
    Credits = QuarterCredits();
    Credits = listings::QuarterCreditsOf(*Env.fiscal, Env.dm->conn(), Env.ctl->Empresa, Env.ctl->Estabelecimento,
                                         ChosenYear(), Quarter());
}

void TRpt_ListImpostoFed::PrepareReport()
{
    const int year = ChosenYear();
    OpenBranch(year);
    // The query is closed before its parameters are rebound, so a second run does not keep the
    // earlier result.
    ppBDEPipeline1->close();
    ppBDEPipeline1->setParam(QStringLiteral("PID_EMPRESA"), int(Env.ctl->Empresa));
    ppBDEPipeline1->setParam(QStringLiteral("PID_FILIAL"), int(Env.ctl->Estabelecimento));
    // The quarter goes in as text while company, branch and year are bound as integers.
    ppBDEPipeline1->setParam(QStringLiteral("PTRIMESTRE"), QString::number(Quarter()));
    ppBDEPipeline1->setParam(QStringLiteral("PANO"), year);
    // The regime code is a value of the call, bound like every other.
    ppBDEPipeline1->setParam(QStringLiteral("PREGIME"), ListingRules::FederalRegimeCode(Regime()));
    ppBDEPipeline1->rowCount();
    // The block of another regime shows zeros, never the figures of an earlier run.
    Credits = QuarterCredits();
    if (Regime() == FederalRegime::LucroReal)
        CalculaCompras();
    ppReport1->setTemplateFileName(reportsFolder() + ListingRules::FederalTemplateName(Regime()));
    TsysFormReport::PrepareReport();
}

void TRpt_ListImpostoFed::addHandlers()
{
    report::Report *r = ppReport1;
    r->addHandler(QStringLiteral("cbAnoPrint"), [this](report::ReportEvent &ev) {
        if (ev.component)
            ev.component->text = QStringLiteral("Ano: ") + cboAno->currentText();
    });
    const char *monthLabels[] = {"ppLabel3Print", "ppLabel4Print", "ppLabel10Print"};
    for (int i = 0; i < 3; ++i)
        r->addHandler(QString::fromLatin1(monthLabels[i]), [this, i](report::ReportEvent &ev) {
            // The names come from the selected quarter; handler i takes the i-th month, and an
            // empty list leaves the label as designed.
            const QStringList names = ListingRules::QuarterMonthNames(cboTrimestre->currentIndex() + 1);
            if (ev.component && !names.isEmpty())
                ev.component->text = names[i];
        });
    // The Simples rate of each month of the quarter.
    const char *rates[] = {"ppVariable5Print", "ppVariable9Print", "ppVariable11Print"};
    for (int i = 0; i < 3; ++i)
        r->addHandler(QString::fromLatin1(rates[i]), [this, i](report::ReportEvent &ev) {
            // Handler i reads field RALSIMP0 plus i+1 of row 0, so i = 0 reads RALSIMP01 and i = 2
            // reads RALSIMP03.
            ev.value = QVariant::fromValue(ppBDEPipeline1->money(0, QStringLiteral("RALSIMP0%1").arg(i + 1)));
        });
    // A variable that is missing or does not hold Money counts as zero.
    auto money = [](const report::ReportEvent &ev, const char *name) {
        const QVariant v = ev.variable(QString::fromLatin1(name));
        // In cents, as the variable prints: a total adds up what is printed above it.
        return v.canConvert<Money>() ? v.value<Money>().inCents() : Money();
    };
    // Runs only when ppVariable13 exists; each listed variable that is absent adds nothing, and
    // the result includes ppVariable16's own printed value.
    r->addHandler(QStringLiteral("ppVariable16Print"), [money](report::ReportEvent &ev) {
        if (!ev.findComponent(QStringLiteral("ppVariable13")))
            return;
        Money sum;
        for (const char *v : {"ppVariable16", "ppVariable15", "ppVariable14"})
            if (ev.findComponent(QString::fromLatin1(v)))
                sum += money(ev, v);
        ev.value = QVariant::fromValue(sum);
    });
    // Adds the five printed amounts, again skipping absent components, and runs only when
    // ppVariable29 itself exists.
    r->addHandler(QStringLiteral("ppVariable29Print"), [money](report::ReportEvent &ev) {
        if (!ev.findComponent(QStringLiteral("ppVariable29")))
            return;
        Money sum;
        for (const char *v : {"ppVariable1", "ppVariable2", "ppVariable3", "ppVariable4", "ppVariable25"})
            if (ev.findComponent(QString::fromLatin1(v)))
                sum += money(ev, v);
        ev.value = QVariant::fromValue(sum);
    });
    // A quarter's total of one output: the variable's text names the output without its month.
    r->addHandler(QStringLiteral("QuarterTotalCalc"), [this](report::ReportEvent &ev) {
        if (!ev.component)
            return;
        Money sum;
        // With the text TOTAL the sum reads fields TOTAL01, TOTAL02 and TOTAL03 of row 0, each
        // rounded to cents first.
        for (int m = 1; m <= 3; ++m)
            sum += ppBDEPipeline1->money(0, ev.component->text + QStringLiteral("0%1").arg(m)).inCents();
        ev.value = QVariant::fromValue(sum);
    });
    r->addHandler(QStringLiteral("ppHeaderBand2BeforeGenerate"), [this](report::ReportEvent &ev) {
        const QuarterCredits &c = Credits;
        // Each of the seven credit rows maps its four amounts, by index 0 to 3, onto four labels
        // of the header band.
        const struct { const QuarterCredits::Row *row; const char *labels[4]; } table[] = {
            {&c.purchases, {"ppLabel45", "ppLabel46", "ppLabel47", "ppLabel48"}},
            {&c.cofinsOnPurchases, {"ppLabel51", "ppLabel52", "ppLabel53", "ppLabel57"}},
            {&c.pisOnPurchases, {"ppLabel54", "ppLabel55", "ppLabel56", "ppLabel58"}},
            {&c.otherCredits13, {"ppLabel63", "ppLabel65", "ppLabel67", "ppLabel69"}},
            {&c.otherCredits2, {"ppLabel64", "ppLabel66", "ppLabel68", "ppLabel70"}},
            {&c.pisOnOtherCredits, {"ppLabel75", "ppLabel76", "ppLabel77", "ppLabel78"}},
            {&c.cofinsOnOtherCredits, {"ppLabel71", "ppLabel72", "ppLabel73", "ppLabel74"}},
        };
        for (const auto &t : table)
            for (int i = 0; i < 4; ++i)
                if (report::Component *label = ev.findComponent(QString::fromLatin1(t.labels[i])))
                    label->text = ev.fitAmount(*label, (*t.row)[size_t(i)]);
    });
}

int TRpt_ListImpostoFed::Quarter() const
{
    // Combo index 0 to 3 becomes quarter 1 to 4.
    return cboTrimestre->currentIndex() + 1;
}
