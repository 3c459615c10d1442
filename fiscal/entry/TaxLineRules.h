#pragma once
// TaxLineRules: the rules of a document's tax lines with no database and no widget: the CFOP
// digit and the ICMS rate a person's state implies, a line's tax and accounting value, the
// notes written into the ICMS line, the fixed-asset credit and its instalments, the base
// reduction, the tax discount, the substitution tax of the automatic calculation, the
// accounting-value difference and the totals walk. The document entry engine
// (DocumentEntry.h) and the screens call them; the tests drive them as tables.
//
// Amounts and rates are exact (Money, four decimals); a line's base, tax and accounting value are
// what the document states, in cents (Money::inCents, Money::percentInCents: half away from zero,
// the one rounding of every screen, dialog, import and recalculation); CFOPs are compared trimmed
// (the column is CHAR(5): "2.91 ").

#include "fiscal/core/datamodule/AccountingValue.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace entry {

// The tax-type names and the accounting value live on the fiscal core's floor
// (fiscal/core/datamodule/AccountingValue.h); the engine's rules use them by these names.
namespace taxtype = fiscal::taxtype;
using fiscal::AccountingFlags;
using fiscal::CountsForPerson;
using fiscal::LineAccountingValue;
using fiscal::LineAmounts;
using fiscal::LineCountsInDocument;
using fiscal::LineShare;

// The first CFOP digit for a person of the branch's own state, of another state and abroad.
struct CfopDigits
{
    QChar sameState, otherState, abroad;
};
inline constexpr CfopDigits EntryDigits{u'1', u'2', u'3'};
inline constexpr CfopDigits ExitDigits{u'5', u'6', u'7'};

// The person is abroad ("EX") or in another state than the branch.
bool OutsideBranchState(const QString &personUf, const QString &branchUf);
// The digit the person's state requires.
QChar CfopDigitFor(const QString &personUf, const QString &branchUf, const CfopDigits &digits);
// The ICMS rate of a person's lines: for a person of another state the interstate rate of the
// pair of states (origin and destination of the goods) when it is known, else the interstate rate
// of the person's state; in the branch's state, the branch's internal rate. Goods from abroad have
// the pair of their importer's state (V_ALIQUOTA_OPERACAO: its internal rate); goods sent abroad
// have none and take the rate of "EX", 0.
Money PersonDefaultRate(const QString &personUf, const QString &branchUf, Money personExternalRate,
                        Money branchInternalRate, std::optional<Money> pairRate = std::nullopt);
// The CFOP with its first character replaced; a blank CFOP stays blank.
QString WithCfopDigit(const QString &cfop, QChar digit);
// CFOPs compared without the blanks CHAR(5) pads them with.
bool SameCfop(const QString &a, const QString &b);
bool CfopIn(const QString &cfop, const QStringList &list);

// The tax of a line as the document states it: base x rate / 100 in cents, the exact product
// rounded once, half away from zero; 0,00 at a rate of 0.
Money LineTax(Money base, Money rate);
// The PIS or COFINS of a line or an item: base x rate / 100 in cents, as LineTax; a rate of 0 (or
// none) gives 0,00 whatever the line stated before. Every screen, recalculation and import that
// states a PIS or COFINS value from its base and rate takes it from here.
Money PisCofinsValue(Money base, Money rate);

// The rate of the rate-difference line that completes an ICMS line: the internal rate less the
// rate the goods came at. The ICMS line's own rate when it has one; at rate 0 (goods whose ICMS
// is not stated, use and consumption) the interstate rate of the pair of states (origin,
// destination), else the person's interstate rate.
Money RateDifferenceRate(Money icmsLineRate, std::optional<Money> pairRate, Money personExternalRate,
                         Money branchInternalRate);

// The own ICMS a substitution line deducts: the ICMS of the document's lines of the same CFOP,
// or of all its ICMS lines when none has it; unset when the document has no ICMS line.
struct IcmsOfLine
{
    QString cfop;
    Money tax;
};
std::optional<Money> OwnIcmsForSubstitution(const QString &cfop, const QList<IcmsOfLine> &icmsLines);

// The figures a substitution line lacks for its tax to be proposed as the law computes it (the
// ST base x the internal rate less the operation's own ICMS): their captions, in the automatic
// calculation's words ("Valor Base", "Alíq%", "Valor ICMS"); empty when none is missing.
QStringList SubstitutionMissing(Money base, Money rate, std::optional<Money> ownIcms);

// The substitution tax of the automatic calculation, in cents:
// (base x margin / 100 + base) x rate / 100 - own ICMS, computed exactly and rounded once at the
// end; 0,00 at a rate of 0.
Money SubstitutionTax(Money base, Money margin, Money rate, Money ownIcms);

// Notes of the ICMS line, amounts as ",0.00" ("1.000,00").
QString NoteAmount(Money value);
QString SubstitutionNote(Money base, Money tax);   // "SUBST." + base + " " + tax
QString RateDifferenceNote(Money tax);             // "DIF.ALIQ." + tax
QString AnticipationNote(Money tax);               // "ANTEC.ICMS " + tax

// The ICMS of fixed assets a line credits: only CFOPs of fiscal class "01" (purchase of
// fixed assets) and "04" (their transfer) count; an ICMS line credits other value x rate / 100
// (in cents) when both are above 0, any other line its tax.
Money FixedAssetCredit(const QString &taxType, const QString &fiscalClass, Money outras, Money rate, Money tax);

// The instalments of a fixed-asset credit: count equal parts of two decimals due on the
// first day of each month from the month of the entry date; the rounding remainder goes
// to the last one, so that they add up to the credit.
struct Installment
{
    QDate due;
    Money value;
};
QList<Installment> FixedAssetInstallments(Money credit, int count, const QDate &entryDate);

// The base reduction dialog's answer applied to a line whose base + exempt + other is total:
// the reduction in cents, the rest the base, its tax in cents.
// target: 0 "Outras", 1 "Isentas", -1 none.
struct ReducedLine
{
    Money base, tax;
    std::optional<Money> outras, isentas;   // set only for the chosen target
};
ReducedLine ReduceBase(Money total, Money percent, int target, Money rate);

// The tax less percent of it (the discount rounded to two decimals); a percent or tax not
// above 0 leaves it as it is.
Money DiscountedTax(Money tax, Money percent);

// The accounting value a document states and what its lines give never part silently. The
// typed value is measured against the lines' sum taken now (never one noted earlier): under the
// branch's rule (PAR_DIFERENCA_CONTABIL holds the kind's letter) the signed difference goes into
// the other value of the kind's first line (ICMS on goods, ISS on services), so that the lines add
// up to it; typing again, any number of times, leaves them at the last value typed. When no rule
// applies, nothing changes (and the save stops, ContabilMismatchMessage). When the rule cannot
// make them agree (the other value would go negative, or it does not count in that line's
// accounting value) nothing changes and the user is told.
struct DifferenceResult
{
    bool change = false;     // write newOutras into the first line of the kind
    bool refused = false;    // the rule applies but cannot make them agree: nothing changes
    Money newOutras;
};
// parameter: the branch parameter PAR_DIFERENCA_CONTABIL; letter: the kind's ("E" purchases,
// "S" sales, "I" services); outrasCounts: the line's tax counts its other value (IM_OUTRAS).
DifferenceResult AccountingDifference(const QString &parameter, const QString &letter, Money typed,
                                      Money linesSum, bool hasIcmsLine, Money firstIcmsOutras,
                                      bool outrasCounts = true);
// Told when the rule cannot make the lines add up to the typed value.
QString DifferenceRefusedMessage(Money typed, Money linesSum);
// The save's refusal of a header that disagrees with its lines, naming both amounts.
QString ContabilMismatchMessage(Money header, Money linesSum);

// ------------------------------------------------------------------ totals walk

struct WalkLine
{
    int taxId = 0;
    bool entryTax = false;    // a tax of the kind's tax table
    QString type;             // IM_TIPO
    bool counts = true;       // the line's share adds into the document's value (fiscal::DocumentValue)
    QString cfop;
    QString fiscalClass;      // CF_CLASSE_FISCAL of the CFOP
    Money rate, base, tax, isentas, outras, contabil;
    QString observacao;
    bool inserting = false;
};

struct WalkInput
{
    QList<WalkLine> lines;
    // The note of the line posted last and the ICMS line it belongs to.
    QString lineNote;
    Money icmsRate;
    QString icmsCfop;
    // Left by the deletion of a line just before this walk.
    QString deletedNote;
    QString deletedType;
    bool fixedRateMode = false;
    bool regimeHasSimbahia = false;
    QStringList anticipationCfops;   // the ten CFOPs of the walk
    int icmsNoteTaxId = 0;           // the ICMS line that receives the anticipation note (5)
    bool rateDifferenceIsOther = false;   // type "01" counts in the other taxes (sales)
};

struct WalkResult
{
    Money totIcms, totSubst, totIpi, totOutro, contabil;
    Money antecBase, antecCredit, ipiValue, fixedAssetIcms;
    // From the last ICMS line visited (unset when none).
    std::optional<QString> lastCfop;
    std::optional<Money> lastBase;
    std::optional<int> lastTaxId;
    std::optional<Money> defaultRate;   // in fixed-rate mode
    // New observations by line index.
    QHash<int, QString> observations;
    bool notePlaced = false;   // lineNote, icmsRate and icmsCfop are used up
};

// Every line once, in order: header totals by tax type, the accounting value of the lines
// that count, the anticipation base and credit (presumed credit under a SIMBAHIA regime),
// the fixed-asset credit, the note placed on the ICMS line of the note's CFOP and rate.
WalkResult RecalcTotals(const WalkInput &in);

} // namespace entry
