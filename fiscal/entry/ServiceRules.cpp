/*
 * Pure rules for service documents, working on plain values with no database. RateByType and
 * ServiceLineTax give a line its rate and tax. AddServiceLine and RecalcServiceTotals group the
 * lines into totals by tax type, and those totals feed DefaultParcel and ServiceDifference.
 * SetItemValue, RecalcItem and SumItems keep the items' PIS and COFINS consistent, and
 * AutomaticIssLine turns the items' sum into a first ISS line. CheckServiceDocument collects the
 * save messages without stopping at the first one.
 */
#include "fiscal/entry/ServiceRules.h"

#include "fiscal/entry/DocumentKind.h"

#include "fiscal/core/datamodule/WorkingPeriod.h"

#include "fiscal/entry/TaxLineRules.h"

#include <QHash>
#include <QMap>

// Types are tried in a fixed order and the first match wins. A type outside these five gives no
// rate, so the line's current rate is left to the caller.
std::optional<Money> RateByType(const QString &taxType, const WithholdingRates &rates)
{
    if (fiscal::IsTaxType(taxType, fiscal::taxtype::Irrf))
        return rates.irrf;
    if (fiscal::IsTaxType(taxType, fiscal::taxtype::Pis))
        return rates.pis;
    if (fiscal::IsTaxType(taxType, fiscal::taxtype::Inss))
        return rates.inss;
    if (fiscal::IsTaxType(taxType, fiscal::taxtype::Cofins))
        return rates.cofins;
    if (fiscal::IsTaxType(taxType, fiscal::taxtype::Csll))
        return rates.csll;
    return std::nullopt;
}

Money ServiceLineTax(Money base, Money rate)
{
    // A line's tax is stated in cents, rounded half away from zero; at rate 0 it has none.
    return entry::LineTax(base, rate);
}

Money ServiceLineContabil(const RegimeTax &tax, const ServiceLine &line)
{
    return AccountingValueOf(tax, line.base, line.tax, line.isentas, line.outras);
}

// Example: for a tax whose type CountsForPerson rejects for this person, the result is 0,00
// whatever the line's base and tax are.
Money ServiceLineContabil(const RegimeTax &tax, const ServiceLine &line, const QString &contribuinte)
{
    return entry::CountsForPerson(tax.type, contribuinte) ? ServiceLineContabil(tax, line) : Money();
}

// Asks with a blank person. A tax that does not count for a blank person depends on who the person
// is, so its lines must be recomputed when the person changes.
bool ServiceLineFollowsPerson(const RegimeTax &tax)
{
    return !entry::CountsForPerson(tax.type, QString());
}

void AddServiceLine(ServiceTotals &t, const ServiceKindRules &kind, const ServiceLine &l,
                    const RegimeTaxes &serviceTaxes)
{
    // A line whose tax is not among the kind's service taxes adds nothing, not even to the
    // accounting value.
    const auto tax = serviceTaxes.constFind(l.taxId);
    if (tax == serviceTaxes.cend())
        return;
    t.contabil += l.contabil;
    // The rate, base and tax id are overwritten by each ISS line, so the last one wins, while
    // issBaseSum accumulates. Example: ISS bases 100,00 then 200,00 give issBase 200,00 and
    // issBaseSum 300,00.
    if (tax->type == kind.issType) {
        t.totIss += l.tax;
        t.issRate = l.rate;
        t.issBase = l.base;
        t.issTax = l.taxId;
        t.issBaseSum += l.base;
        t.hasIss = true;
    } else if (tax->type == fiscal::taxtype::Irrf) {
        t.totIrpf += l.tax;
    } else {
        t.totOutro += l.tax;
    }
    // This is independent of the branch above. A PIS or COFINS line counts both in totOutro and in
    // its own withheld total.
    if (tax->type == fiscal::taxtype::Pis)
        t.pisRet += l.tax;
    else if (tax->type == fiscal::taxtype::Cofins)
        t.cofinsRet += l.tax;
}

ServiceTotals RecalcServiceTotals(const ServiceKindRules &kind, const QList<ServiceLine> &lines,
                                  const RegimeTaxes &serviceTaxes)
{
    ServiceTotals t;
    for (const ServiceLine &l : lines)
        AddServiceLine(t, kind, l, serviceTaxes);
    return t;
}

void SetItemValue(ServiceItem &item, Money valor)
{
    // Typing a value resets both bases, discarding any base edited by hand before the values are
    // recomputed.
    item.valor = valor;
    item.basePis = valor;
    item.baseCofins = valor;
    RecalcItem(item);
}

void RecalcItem(ServiceItem &item)
{
    item.valorPis = entry::PisCofinsValue(item.basePis, item.aliqPis);
    item.valorCofins = entry::PisCofinsValue(item.baseCofins, item.aliqCofins);
}

PisCofinsTotals SumItems(const QList<ServiceItem> &items)
{
    PisCofinsTotals t;
    for (const ServiceItem &i : items) {
        t.basePis += i.basePis;
        t.valorPis += i.valorPis;
        t.baseCofins += i.baseCofins;
        t.valorCofins += i.valorCofins;
        t.valor += i.valor;
    }
    return t;
}

std::optional<ServiceLine> AutomaticIssLine(const ServiceKindRules &kind, bool documentHasLines,
                                            const QList<ServiceItem> &items, Money notedIssRate,
                                            const RegimeTaxes &serviceTaxes)
{
    // The line is proposed only for a document with no lines and at least one item.
    if (documentHasLines || items.isEmpty())
        return std::nullopt;
    int issTax = 0;
    // The lowest id among the kind's ISS-type taxes is taken, so the choice does not depend on the
    // container's iteration order.
    for (const RegimeTax &t : serviceTaxes)
        if (t.type == kind.issType && (issTax == 0 || t.id < issTax))
            issTax = t.id;
    if (issTax == 0)
        return std::nullopt;
    ServiceLine l;
    l.taxId = issTax;
    // Example: items of 300,00 and 200,00 at a noted rate of 5 give base 500,00 and tax 25,00.
    l.base = SumItems(items).valor;
    l.rate = notedIssRate;
    l.tax = ServiceLineTax(l.base, l.rate);
    l.contabil = ServiceLineContabil(serviceTaxes.value(issTax), l);
    return l;
}

std::optional<ServiceParcel> DefaultParcel(const ServiceKindRules &kind, const ServiceTotals &totals,
                                           const QDate &saida)
{
    // Parcels are only for kinds that have them, and only when some line is ISS. The value is the
    // sum of all ISS bases, not the last one.
    if (!kind.parcels || !totals.hasIss)
        return std::nullopt;
    return ServiceParcel{saida, totals.issBaseSum};
}

bool SpeciesWantsPrinter(const QString &species, const QString &list)
{
    // Matching is by substring within the list text, so "CF" and "ECF" both match "ECF_CF".
    const QString s = species.trimmed();
    return !s.isEmpty() && list.contains(s);
}

QList<ServiceMessage> CheckServiceDocument(const ServiceKindRules &kind, const ServiceHeaderCheck &h,
                                           const QList<ServiceLine> &lines, const QList<ServiceParcel> &parcels,
                                           const std::function<QString(int)> &taxName)
{
    QList<ServiceMessage> out;
    if (h.notaFinal < h.notaInicial)
        out.append({QStringLiteral("O valor no campo [Número Final] está menor que [Número Inicial]"), true,
                    QStringLiteral("editNumero_Final")});
    if (lines.isEmpty())
        out.append({QStringLiteral("Lançamento deve ter no mínimo 1(um) item "), false, QString()});
    // A document keeps one line per tax and rate: two would be refused by the table's key
    // after the header was written.
    QMap<QPair<int, qint64>, int> seen;
    // The key uses the rate's raw value, so rates that print alike but differ in raw value count
    // as distinct. Only the second occurrence appends a message, so three equal lines give a
    // single message.
    for (const ServiceLine &l : lines) {
        const auto key = qMakePair(l.taxId, l.rate.raw());
        if (++seen[key] == 2)
            out.append({QStringLiteral("O imposto %1 com alíquota %2% foi informado em mais de uma linha!")
                            .arg(taxName(l.taxId), l.rate.toBrString(2)),
                        false, QStringLiteral("GridItem")});
    }
    // An empty exit date skips the period check.
    if (h.saida.isValid() && (h.saida < h.periodStart || h.saida > h.periodEnd))
        out.append({OutsidePeriodMessage(h.saidaCaption, h.saida, h.periodStart, h.periodEnd), true,
                    QStringLiteral("editSaida")});
    if (kind.printer) {
        if (SpeciesWantsPrinter(h.especie, QStringLiteral("ECF_CF")) && h.ecf <= 0)
            out.append({QStringLiteral("É aconselhável o preenchimento do campo ECF para a espécie informada a fim de "
                                       "evitar erros na geração da DMS !"),
                        true, QStringLiteral("comboECF")});
        if ((h.situacao == QLatin1String("C") || h.situacao == QLatin1String("E")) && h.motivo.trimmed().isEmpty())
            out.append({QStringLiteral("Informe o motivo do Cancelamento/Extravio !"), false,
                        QStringLiteral("comboMotivo")});
    }
    if (kind.parcels) {
        QHash<QDate, int> byDate;
        // Parcels are numbered from 1 in messages. A repeated payment date names the first parcel
        // that had that date, which is recorded in byDate.
        for (int i = 0; i < parcels.size(); ++i) {
            const ServiceParcel &p = parcels[i];
            const QString n = QString::number(i + 1);
            if (!p.pagamento.isValid())
                out.append({QStringLiteral("Data de pagamento em branco! Parcela nº ") + n, false, QStringLiteral("GridParcela")});
            if (!p.valor)
                out.append({QStringLiteral("Valor de pagamento em branco! Parcela nº ") + n, false, QStringLiteral("GridParcela")});
            if (p.pagamento.isValid() && h.saida.isValid() && p.pagamento < h.saida)
                out.append({QStringLiteral("Data de pagamento menor que data de saída! Parcela nº ") + n, false,
                            QStringLiteral("GridParcela")});
            if (p.pagamento.isValid()) {
                if (byDate.contains(p.pagamento))
                    out.append({QStringLiteral("Parcelas nº %1 e nº %2 com a mesma data de pagamento!")
                                    .arg(byDate.value(p.pagamento) + 1).arg(n),
                                false, QStringLiteral("GridParcela")});
                else
                    byDate.insert(p.pagamento, i);
            }
        }
    }
    return out;
}

ServiceDifferenceResult ServiceDifference(const ServiceKindRules &kind, const QString &parameter, Money typed,
                                          const QList<ServiceLine> &lines, const RegimeTaxes &serviceTaxes)
{
    ServiceDifferenceResult r;
    r.linesSum = RecalcServiceTotals(kind, lines, serviceTaxes).contabil;
    int first = -1;
    bool outrasCounts = false;
    // The first ISS-type line in list order receives the difference. Its tax's outras flag says
    // whether the other amounts count on entries.
    for (int i = 0; i < lines.size() && first < 0; ++i) {
        const auto tax = serviceTaxes.constFind(lines[i].taxId);
        if (tax != serviceTaxes.cend() && tax->type == kind.issType) {
            first = i;
            outrasCounts = fiscal::FlagCountsOnEntries(tax->outras);
        }
    }
    const entry::DifferenceResult d =
        entry::AccountingDifference(parameter, QStringLiteral("I"), typed, r.linesSum, first >= 0,
                                    first >= 0 ? lines[first].outras : Money(), outrasCounts);
    r.change = d.change;
    r.refused = d.refused;
    r.newOutras = d.newOutras;
    // With no change, line stays -1 even when an ISS line exists.
    r.line = d.change ? first : -1;
    return r;
}
