// The rules of service documents, run for both kinds: totals by type, rates by type, the
// items' PIS/COFINS, the automatic ISS line, the default parcel and the save checks.

#include "fiscal/entry/ServiceRules.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/TaxLineRules.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

namespace {

RegimeTax tax(int id, const char *type, const char *flags = "3033")
{
    const QString f = QString::fromLatin1(flags);
    return {id, QString::fromLatin1(type), f.mid(0, 1), f.mid(1, 1), f.mid(2, 1), f.mid(3, 1)};
}

// Service taxes of both kinds: 12 ISS (06), 61 taken ISS (15), 60 IRRF (07), 13 PIS (12),
// 2 COFINS (04), 70 CSLL (16), 71 INSS (14). Tax 5 (ICMS) is not a service tax.
RegimeTaxes serviceTaxes()
{
    RegimeTaxes t;
    for (const RegimeTax &x : {tax(12, "06"), tax(61, "15"), tax(60, "07", "0000"), tax(13, "12", "0000"),
                               tax(2, "04", "0000"), tax(70, "16", "0000"), tax(71, "14", "0000")})
        t.insert(x.id, x);
    return t;
}

ServiceLine line(int taxId, const char *rate, const char *base, const char *taxValue, const char *contabil = "0")
{
    ServiceLine l;
    l.taxId = taxId;
    l.rate = Br(rate);
    l.base = Br(base);
    l.tax = Br(taxValue);
    l.contabil = Br(contabil);
    return l;
}

} // namespace

TEST(ServiceRules, TotalsByTypeForBothKinds)
{
    const QList<ServiceLine> lines = {
        line(12, "5", "1.000,00", "50,00", "1.000,00"), line(61, "2", "1.000,00", "20,00", "1.000,00"),
        line(60, "1,5", "1.000,00", "15,00"),           line(13, "0,65", "1.000,00", "6,50"),
        line(2, "3", "1.000,00", "30,00"),              line(70, "4,65", "1.000,00", "46,50"),
        line(5, "18", "1.000,00", "180,00", "1.000,00"),
    };
    struct Case
    {
        const ServiceKindRules *kind;
        const char *iss, *irpf, *outro, *contabil, *pisRet, *cofinsRet, *issRate;
    } cases[] = {
        // issued: "06" is the ISS, the taken ISS line is one more "other" tax
        {&ServiceKindRules::Issued(), "50,00", "15,00", "103,00", "2.000,00", "6,50", "30,00", "5,00"},
        // taken: "15" is the ISS; the withheld PIS and COFINS count as on issued services
        {&ServiceKindRules::Taken(), "20,00", "15,00", "133,00", "2.000,00", "6,50", "30,00", "2,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind->issType.toStdString());
        const ServiceTotals t = RecalcServiceTotals(*c.kind, lines, serviceTaxes());
        EXPECT_EQ(t.totIss, Br(c.iss));
        EXPECT_EQ(t.totIrpf, Br(c.irpf));
        EXPECT_EQ(t.totOutro, Br(c.outro));
        EXPECT_EQ(t.contabil, Br(c.contabil));
        EXPECT_EQ(t.pisRet, Br(c.pisRet));
        EXPECT_EQ(t.cofinsRet, Br(c.cofinsRet));
        EXPECT_EQ(t.issRate, Br(c.issRate));
    }
}

TEST(ServiceRules, RateByTypeAndLineTax)
{
    const WithholdingRates r{Br("0,65"), Br("1,5"), Br("3"), Br("11"), Br("1")};
    EXPECT_EQ(RateByType(QStringLiteral("07"), r), Br("1,5"));
    EXPECT_EQ(RateByType(QStringLiteral("12"), r), Br("0,65"));
    EXPECT_EQ(RateByType(QStringLiteral("14"), r), Br("11"));
    EXPECT_EQ(RateByType(QStringLiteral("04"), r), Br("3"));
    EXPECT_EQ(RateByType(QStringLiteral("16"), r), Br("1"));
    EXPECT_FALSE(RateByType(QStringLiteral("06"), r));
    // To the cent, half away from zero: 18,51855 is 18,52; 0,0049500 rounded once is 0,00.
    EXPECT_EQ(ServiceLineTax(Br("1.234,57"), Br("1,5")), Br("18,52"));
    EXPECT_EQ(ServiceLineTax(Br("0,99"), Br("0,5")), Br("0,00"));
    EXPECT_EQ(ServiceLineTax(Br("1,00"), Br("0,5")), Br("0,01"));
    EXPECT_EQ(ServiceLineTax(Br("1.000,00"), Money()), Money());   // no rate, no tax
}

TEST(ServiceRules, ItemsTheirTaxesAndTheAutomaticIssLine)
{
    for (const ServiceKindRules *kind : {&ServiceKindRules::Issued(), &ServiceKindRules::Taken()}) {
        SCOPED_TRACE(kind->issType.toStdString());
        ServiceItem item;
        item.aliqPis = Br("1,65");
        item.aliqCofins = Br("7,60");
        SetItemValue(item, Br("1.000,00"));
        EXPECT_EQ(item.valorPis, Br("16,50"));
        EXPECT_EQ(item.valorCofins, Br("76,00"));
        // A COFINS rate change recomputes its value as PIS does.
        item.aliqCofins = Br("3,00");
        RecalcItem(item);
        EXPECT_EQ(item.valorCofins, Br("30,00"));
        const auto iss = AutomaticIssLine(*kind, false, {item}, Br("5,00"), serviceTaxes());
        ASSERT_TRUE(iss);
        EXPECT_EQ(iss->taxId, kind->issType == QLatin1String("06") ? 12 : 61);
        EXPECT_EQ(iss->base, Br("1.000,00"));
        EXPECT_EQ(iss->tax, Br("50,00"));
        EXPECT_EQ(iss->contabil, Br("1.000,00"));
        EXPECT_FALSE(AutomaticIssLine(*kind, true, {item}, Br("5,00"), serviceTaxes()));
        const PisCofinsTotals t = SumItems({item, item});
        EXPECT_EQ(t.valorPis, Br("33,00"));
        EXPECT_EQ(t.baseCofins, Br("2.000,00"));
    }
}

TEST(ServiceRules, OneDefaultParcelForAllIssLines)
{
    const QList<ServiceLine> lines = {line(12, "5", "600,00", "30,00"), line(12, "2", "400,00", "8,00")};
    const ServiceTotals t = RecalcServiceTotals(ServiceKindRules::Issued(), lines, serviceTaxes());
    const auto p = DefaultParcel(ServiceKindRules::Issued(), t, QDate(2024, 3, 5));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pagamento, QDate(2024, 3, 5));
    EXPECT_EQ(*p->valor, Br("1.000,00"));
    EXPECT_FALSE(DefaultParcel(ServiceKindRules::Taken(), t, QDate(2024, 3, 5)));
}

TEST(ServiceRules, SaveChecks)
{
    ServiceHeaderCheck ok;
    ok.notaInicial = ok.notaFinal = 120;
    ok.saida = QDate(2024, 3, 5);
    ok.periodStart = QDate(2024, 3, 1);
    ok.periodEnd = QDate(2024, 3, 31);
    ok.saidaCaption = QStringLiteral("Data S&aída");
    ok.especie = QStringLiteral("NFS");
    ok.situacao = QStringLiteral("P");
    const QList<ServiceLine> oneLine = {line(12, "5", "100,00", "5,00")};
    const QHash<int, QString> names = {{12, QStringLiteral("ISS")}};
    struct Case
    {
        const char *name;
        std::function<void(ServiceHeaderCheck &, QList<ServiceLine> &, QList<ServiceParcel> &)> change;
        QStringList issued, taken;
    };
    const QString numbers = QStringLiteral("O valor no campo [Número Final] está menor que [Número Inicial]");
    // Which field, and which month the date must be in.
    const QString period = QStringLiteral("Lançamento fora do Exercício corrente: o campo [Data Saída] (29/02/2024) "
                                          "está fora do mês de trabalho 03/2024.");
    const Case cases[] = {
        {"fine", [](auto &, auto &, auto &) {}, {}, {}},
        {"numbers", [](auto &h, auto &, auto &) { h.notaFinal = 110; }, {numbers}, {numbers}},
        {"no line", [](auto &, auto &l, auto &) { l.clear(); },
         {QStringLiteral("Lançamento deve ter no mínimo 1(um) item ")},
         {QStringLiteral("Lançamento deve ter no mínimo 1(um) item ")}},
        {"same tax and rate", [](auto &, auto &l, auto &) { l.append(l.first()); },
         {QStringLiteral("O imposto ISS com alíquota 5,00% foi informado em mais de uma linha!")},
         {QStringLiteral("O imposto ISS com alíquota 5,00% foi informado em mais de uma linha!")}},
        {"period", [](auto &h, auto &, auto &) { h.saida = QDate(2024, 2, 29); }, {period}, {period}},
        {"printer", [](auto &h, auto &, auto &) { h.especie = QStringLiteral("CF "); },
         {QStringLiteral("É aconselhável o preenchimento do campo ECF para a espécie informada a fim de evitar erros "
                         "na geração da DMS !")},
         {}},
        {"printer given", [](auto &h, auto &, auto &) { h.especie = QStringLiteral("ECF"); h.ecf = 1; }, {}, {}},
        {"reason", [](auto &h, auto &, auto &) { h.situacao = QStringLiteral("C"); },
         {QStringLiteral("Informe o motivo do Cancelamento/Extravio !")}, {}},
        {"reason given", [](auto &h, auto &, auto &) { h.situacao = QStringLiteral("E"); h.motivo = QStringLiteral("000000001"); },
         {}, {}},
        {"parcels",
         [](auto &, auto &, auto &p) {
             p = {{QDate(2024, 3, 10), Br("10,00")}, {QDate(), Br("1,00")}, {QDate(2024, 3, 1), std::nullopt},
                  {QDate(2024, 3, 10), Br("2,00")}};
         },
         {QStringLiteral("Data de pagamento em branco! Parcela nº 2"),
          QStringLiteral("Valor de pagamento em branco! Parcela nº 3"),
          QStringLiteral("Data de pagamento menor que data de saída! Parcela nº 3"),
          QStringLiteral("Parcelas nº 1 e nº 4 com a mesma data de pagamento!")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const ServiceKindRules *kind : {&ServiceKindRules::Issued(), &ServiceKindRules::Taken()}) {
            ServiceHeaderCheck h = ok;
            QList<ServiceLine> lines = oneLine;
            QList<ServiceParcel> parcels;
            c.change(h, lines, parcels);
            QStringList texts;
            for (const ServiceMessage &m : CheckServiceDocument(
                     *kind, h, lines, parcels, [&](int id) { return names.value(id, QString::number(id)); }))
                texts << m.text;
            EXPECT_EQ(texts, kind == &ServiceKindRules::Issued() ? c.issued : c.taken);
        }
    }
}

TEST(ServiceRules, SpeciesThatWantAPrinter)
{
    const QString sales = QStringLiteral("ECF_PDV_PV_CF");
    for (const auto &[species, wants] : {std::pair{"ECF", true}, {"CF ", true}, {"PDV", true}, {"NF", false}, {"", false},
                                         {"NFE", false}})
        EXPECT_EQ(SpeciesWantsPrinter(QString::fromLatin1(species), sales), wants) << species;
}

TEST(ServiceRules, TypedAccountingValueDifference)
{
    // Lines giving 2.000,00 (both ISS lines are service taxes here), whose ISS lines have no
    // other amount yet; the difference is measured against them as they stand.
    const QList<ServiceLine> lines = {line(60, "1,5", "1.000,00", "15,00"), line(12, "5", "1.000,00", "50,00", "1.000,00"),
                                      line(61, "2", "1.000,00", "20,00", "1.000,00")};
    struct Case
    {
        const ServiceKindRules *kind;
        const char *parameter, *typed;
        bool change, refused;
        int line;
        const char *outras;
    } cases[] = {
        {&ServiceKindRules::Issued(), "ESI", "2.050,00", true, false, 1, "50,00"},
        {&ServiceKindRules::Issued(), "I", "2.050,00", true, false, 1, "50,00"},
        // Below the lines: the difference is signed, and the other amount cannot go negative.
        {&ServiceKindRules::Issued(), "ESI", "1.950,00", false, true, -1, "0"},
        {&ServiceKindRules::Issued(), "E", "2.050,00", false, false, -1, "0"},
        {&ServiceKindRules::Issued(), "ESI", "2.000,00", false, false, -1, "0"},
        // Taken services: the difference goes to their own ISS ("15").
        {&ServiceKindRules::Taken(), "I", "2.050,00", true, false, 2, "50,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + c.typed);
        const ServiceDifferenceResult r = ServiceDifference(*c.kind, QString::fromLatin1(c.parameter), Br(c.typed), lines,
                                                            serviceTaxes());
        EXPECT_EQ(r.linesSum, Br("2.000,00"));
        EXPECT_EQ(r.change, c.change);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.newOutras, Br(c.outras));
    }

    // Typed again and again: each value is measured against the lines the last one left, so the
    // lines end at the last value typed (a typo corrected, a value typed twice, one below).
    QList<ServiceLine> doc = {line(12, "5", "1.000,00", "50,00", "1.000,00")};
    const RegimeTaxes taxes = serviceTaxes();
    for (const char *typed : {"1.050,00", "1.060,00", "1.000,00", "1.500,00", "1.050,00", "1.050,00"}) {
        SCOPED_TRACE(typed);
        const ServiceDifferenceResult r = ServiceDifference(ServiceKindRules::Issued(), "I", Br(typed), doc, taxes);
        if (r.change) {
            doc[r.line].outras = r.newOutras;
            doc[r.line].contabil = ServiceLineContabil(taxes.value(12), doc[r.line]);
        }
        EXPECT_EQ(RecalcServiceTotals(ServiceKindRules::Issued(), doc, taxes).contabil, Br(typed));
    }

    // An ISS whose other amount does not count in its accounting value cannot take it: refused.
    RegimeTaxes noOthers = serviceTaxes();
    noOthers[12] = tax(12, "06", "3030");
    const ServiceDifferenceResult r =
        ServiceDifference(ServiceKindRules::Issued(), "I", Br("1.050,00"), {line(12, "5", "1.000,00", "50,00", "1.000,00")},
                          noOthers);
    EXPECT_FALSE(r.change);
    EXPECT_TRUE(r.refused);
}

TEST(ServiceRules, ItemsPisAndCofinsRoundedOnce)
{
    // 13,07 x 0,65 % is 0,084955: 0,08, not 0,09 through 0,0850.
    EXPECT_EQ(entry::PisCofinsValue(Br("13,07"), Br("0,65")), Br("0,08"));
    // Bases in cents and rates with three decimals against the exact figure in integers.
    uint64_t state = 777;
    auto next = [&state](int64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int64_t((state >> 33) % uint64_t(below));
    };
    for (int i = 0; i < 20000; ++i) {
        const int64_t base = next(10000000);
        const int64_t rate = 1 + next(10000);   // 0,001 .. 10,000 %
        const int64_t exact = (base * rate * 2 + 100000) / 200000;
        ASSERT_EQ(entry::PisCofinsValue(Money::fromRaw(base * 100), Money::fromRaw(rate * 10)),
                  Money::fromRaw(exact * 100))
            << base << " " << rate;
    }
}

// PIS and COFINS follow their rate: an item whose rates go to 0 states 0,00, never the value it
// had at the old rate (the law's figure is base x rate / 100: 1.000,00 x 0 % = 0,00).
TEST(ServiceRules, ItemsPisAndCofinsFollowTheirRate)
{
    const struct
    {
        const char *pisRate, *cofinsRate, *pis, *cofins;
    } cases[] = {
        {"1,65", "7,60", "16,50", "76,00"},   // 1.000,00 x 1,65 % and x 7,60 %
        {"0", "0", "0,00", "0,00"},           // rates gone to 0: nothing left of 16,50 / 76,00
        {"0,65", "3", "6,50", "30,00"},       // the entry side's rates
        {"1,65", "0", "16,50", "0,00"},       // each follows its own
    };
    for (const auto &c : cases) {
        ServiceItem i;
        i.aliqPis = Br("1,65");
        i.aliqCofins = Br("7,60");
        SetItemValue(i, Br("1.000,00"));
        i.aliqPis = Br(c.pisRate);
        i.aliqCofins = Br(c.cofinsRate);
        RecalcItem(i);
        EXPECT_EQ(i.valorPis, Br(c.pis)) << c.pisRate;
        EXPECT_EQ(i.valorCofins, Br(c.cofins)) << c.cofinsRate;
    }
}
