#include "fiscal/core/datamodule/DocumentSpecies.h"

#include <utility>

namespace fiscal::species {

namespace {

// The models of the fiscal document tables (SINTEGRA's and the NF-e layout's) with the species
// the books give them. A species stands for one model only: the first row of a species is the
// model ModelOf answers.
const std::pair<const char *, const QString *> Models[] = {
    {"01", &Nf},  {"1A", &Nf},  {"02", &ConsumerNote}, {"2B", &Cf},  {"2C", &Pdv}, {"2D", &Ecf},
    {"06", &Nee}, {"07", &Nf},  {"08", &Ctr},          {"09", &Cta}, {"10", &Ca},  {"13", &Bpr},
    {"55", &Nfe}, {"57", &Cte}, {"59", &CfeSat},        {"65", &Nfce},
};

} // namespace

QString OfModel(const QString &modelo)
{
    const QString m = modelo.trimmed().toUpper();
    for (const auto &[model, especie] : Models)
        if (m == QLatin1String(model))
            return *especie;
    return Nf;
}

QString ModelOf(const QString &especie)
{
    const QString e = especie.trimmed();
    for (const auto &[model, sp] : Models)
        if (e == *sp)
            return QString::fromLatin1(model);
    return {};
}

const PickList &PurchaseChoices()
{
    static const PickList l = {
        {QStringLiteral("ECF"), Ecf},  {QStringLiteral("NFE"), Nfe},  {QStringLiteral("NFS"), Nfs},
        {QStringLiteral("NF"), Nf},    {QStringLiteral("CT "), Ct}, {QStringLiteral("CTR"), Ctr},
        {QStringLiteral("CTA "), Cta}, {QStringLiteral("NEE"), Nee},  {QStringLiteral("NFC "), Nfc},
        {QStringLiteral("CTE"), Cte},  {QStringLiteral("NFF"), Nff},
        {QStringLiteral("NFP"), Nfp}, {QStringLiteral("NFC-e"), Nfce},
    };
    return l;
}

const PickList &SaleChoices()
{
    static const PickList l = {
        {QStringLiteral("ECF"), Ecf}, {QStringLiteral("NFE"), Nfe}, {QStringLiteral("NFS"), Nfs},
        {QStringLiteral("NF"), Nf},   {QStringLiteral("CT"), Ct}, {QStringLiteral("CTR"), Ctr},
        {QStringLiteral("CTA"), Cta}, {QStringLiteral("NEE"), Nee}, {QStringLiteral("NFC"), Nfc},
        {QStringLiteral("CTE"), Cte}, {QStringLiteral("NFF"), Nff},
        {QStringLiteral("NFP"), Nfp}, {QStringLiteral("CF"), Cf},
        {QStringLiteral("NFC-e"), Nfce}, {QStringLiteral("CF-e SAT"), CfeSat},
    };
    return l;
}

} // namespace fiscal::species
