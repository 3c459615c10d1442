#pragma once
// ServiceLine, ServiceItem, ServiceParcel, ServiceTotals and the checks of a service document
// (issued or taken, as its ServiceKindRules in DocumentKind.h tell) without windows or
// database: the rate a line takes from the general parameters by its tax's type, the line's
// tax, the document's totals by type, the PIS/COFINS of the items and their totals, the
// automatic ISS line, the default withholding parcel and the save checks. The services engine (ServiceEntry.h) calls them; the tests drive
// them as tables.
//
// Both kinds follow one rule where the two screens used to differ by accident: the ISS type of
// the kind ("06" issued, "15" taken) is the one that totals, takes the typed accounting
// value's difference and is proposed from the items; the withheld PIS and COFINS totals come
// from the lines of types "12" and "04" on both.

#include "fiscal/entry/RegimeTaxes.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The general parameters' withholding rates (PARAMETRO_GERAL).
struct WithholdingRates
{
    Money pis, irrf, cofins, inss, csll;
};

// What tells the rules of issued services from those of taken ones (DocumentKind.h).
struct ServiceKindRules;

struct ServiceLine
{
    int taxId = 0;
    Money rate, base, tax, isentas, outras, contabil;
    QString observacao;
};

struct ServiceItem
{
    int produto = 0;
    Money valor, basePis, aliqPis, valorPis, baseCofins, aliqCofins, valorCofins;
};

struct ServiceParcel
{
    QDate pagamento;
    std::optional<Money> valor;
};

struct ServiceTotals
{
    Money totIss, totIrpf, totOutro, contabil, pisRet, cofinsRet;
    // The last ISS line seen: its rate, base and tax (unset when none).
    std::optional<Money> issRate, issBase;
    int issTax = 0;
    // The sum of the ISS lines' bases (the default parcel's value).
    Money issBaseSum;
    bool hasIss = false;
};

// The rate a line takes when its tax changes: by the tax's type from the general parameters
// ("07" IRRF, "12" PIS, "14" INSS, "04" COFINS, "16" CSLL); none for any other type.
std::optional<Money> RateByType(const QString &taxType, const WithholdingRates &rates);

// The tax of a line: base x rate / 100 to the cent (half away from zero); 0,00 at a rate of 0.
Money ServiceLineTax(Money base, Money rate);

// The line's accounting value for a service tax (counts: Soma_ValorContabil of the person).
Money ServiceLineContabil(const RegimeTax &tax, const ServiceLine &line);
// The same for the document's person (their RE_CONTRIBUINTE): an IPI or substitution line
// counts only for a contributor, and gives none for anyone else.
Money ServiceLineContabil(const RegimeTax &tax, const ServiceLine &line, const QString &contribuinte);
// The line's value depends on who the person is (IPI and substitution).
bool ServiceLineFollowsPerson(const RegimeTax &tax);

// Totals over the lines whose tax is one of the kind's service taxes.
ServiceTotals RecalcServiceTotals(const ServiceKindRules &kind, const QList<ServiceLine> &lines,
                                  const RegimeTaxes &serviceTaxes);
// One line into the totals, as RecalcServiceTotals adds each (a line of a tax not offered counts
// nothing).
void AddServiceLine(ServiceTotals &totals, const ServiceKindRules &kind, const ServiceLine &line,
                    const RegimeTaxes &serviceTaxes);

// The items' PIS and COFINS values follow their bases and rates (entry::PisCofinsValue: rounded
// once to the cent; a rate of 0 gives 0,00).
// A change of the item's value copies it into both bases.
void SetItemValue(ServiceItem &item, Money valor);
// Recomputes both values of an item from its bases and rates.
void RecalcItem(ServiceItem &item);
struct PisCofinsTotals
{
    Money basePis, valorPis, baseCofins, valorCofins, valor;
};
PisCofinsTotals SumItems(const QList<ServiceItem> &items);

// The ISS line proposed from the items when the document has no line yet: the kind's ISS tax
// of the regime (0: none) at the noted ISS rate over the items' sum.
std::optional<ServiceLine> AutomaticIssLine(const ServiceKindRules &kind, bool documentHasLines,
                                            const QList<ServiceItem> &items, Money notedIssRate,
                                            const RegimeTaxes &serviceTaxes);

// The withholding parcel of a new issued document: one parcel dated at the exit date for the
// sum of its ISS bases (none without ISS).
std::optional<ServiceParcel> DefaultParcel(const ServiceKindRules &kind, const ServiceTotals &totals,
                                           const QDate &saida);

// True when the trimmed species occurs within the list text ("ECF_CF", "ECF_PDV_PV_CF"): a
// printer coupon that should name its fiscal printer. A blank species never does.
bool SpeciesWantsPrinter(const QString &species, const QString &list);

// Save checks. Each message names what is wrong; ignorable ones the user may pass.
struct ServiceMessage
{
    QString text;
    bool ignorable = false;
    QString control;   // the control the message belongs to
};
struct ServiceHeaderCheck
{
    int notaInicial = 0, notaFinal = 0;
    QDate saida;
    QString saidaCaption = QStringLiteral("Data");   // the date's caption, which messages name
    QDate periodStart, periodEnd;
    QString especie;
    int ecf = 0;
    QString situacao, motivo;
};
// taxName names a tax in a message (asked only when a message names one).
QList<ServiceMessage> CheckServiceDocument(const ServiceKindRules &kind, const ServiceHeaderCheck &header,
                                           const QList<ServiceLine> &lines, const QList<ServiceParcel> &parcels,
                                           const std::function<QString(int)> &taxName);

// The typed accounting value against what the lines give now (RecalcServiceTotals): the
// documents' one rule (entry::AccountingDifference) with the services' letter "I" and the first
// line of the kind's ISS type.
struct ServiceDifferenceResult
{
    bool change = false;
    bool refused = false;
    int line = -1;
    Money newOutras;
    Money linesSum;   // what the lines gave before the change
};
ServiceDifferenceResult ServiceDifference(const ServiceKindRules &kind, const QString &parameter, Money typed,
                                          const QList<ServiceLine> &lines, const RegimeTaxes &serviceTaxes);
