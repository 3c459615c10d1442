/*
 * Computes the tax-line rules from plain values, with no database or widget: the CFOP digit and
 * ICMS rate a person's state implies, line and substitution taxes in cents, the ICMS line's notes,
 * the fixed-asset credit and its instalments, base reduction, tax discount, the accounting-value
 * difference and the totals walk. The functions share no state, and callers apply what they
 * return. LineTax also serves PisCofinsValue and ReduceBase, SameCfop serves
 * OwnIcmsForSubstitution and RecalcTotals, and NoteAmount formats every note and message.
 */
#include "fiscal/entry/TaxLineRules.h"

#include "fiscal/entry/EcfReductionText.h"

#include "framework/routines/TextRoutines.h"

namespace entry {

namespace {

const Money Hundred = Money::fromInt(100);

} // namespace

// "EX" is tested before the state comparison, so a person abroad is outside whatever the branch's
// state; both states are compared trimmed.
bool OutsideBranchState(const QString &personUf, const QString &branchUf)
{
    const QString uf = personUf.trimmed();
    return uf == QLatin1String("EX") || uf != branchUf.trimmed();
}

// Same order as OutsideBranchState: person "EX" with ExitDigits gives '7'; person "BA " against
// branch "BA" gives '5' because both sides are trimmed.
QChar CfopDigitFor(const QString &personUf, const QString &branchUf, const CfopDigits &digits)
{
    const QString uf = personUf.trimmed();
    if (uf == QLatin1String("EX"))
        return digits.abroad;
    if (uf != branchUf.trimmed())
        return digits.otherState;
    return digits.sameState;
}

// Inside the branch's state the pair rate is ignored; outside it, a known pair rate wins over the
// person's, e.g. pair 12 and person 7 gives 12.
Money PersonDefaultRate(const QString &personUf, const QString &branchUf, Money personExternalRate,
                        Money branchInternalRate, std::optional<Money> pairRate)
{
    if (!OutsideBranchState(personUf, branchUf))
        return branchInternalRate;
    if (pairRate)
        return *pairRate;
    return personExternalRate;
}

// Only the first stored character changes and the rest keeps its padding: "1102 " with '5' gives
// "5102 ". A null digit leaves the CFOP as it was.
QString WithCfopDigit(const QString &cfop, QChar digit)
{
    if (cfop.trimmed().isEmpty() || digit.isNull())
        return cfop;
    QString c = cfop;
    c[0] = digit;
    return c;
}

bool SameCfop(const QString &a, const QString &b)
{
    return a.trimmed() == b.trimmed();
}

bool CfopIn(const QString &cfop, const QStringList &list)
{
    const QString c = cfop.trimmed();
    for (const QString &l : list)
        if (l.trimmed() == c)
            return true;
    return false;
}

Money LineTax(Money base, Money rate)
{
    // A line at rate 0 (or without a rate) carries no tax.
    if (rate <= Money())
        return Money();
    // Example: base 100,00 at rate 17 gives 17,00.
    return base.percentInCents(rate);
}

Money PisCofinsValue(Money base, Money rate)
{
    return LineTax(base, rate);
}

Money RateDifferenceRate(Money icmsLineRate, std::optional<Money> pairRate, Money personExternalRate,
                         Money branchInternalRate)
{
    Money origin = icmsLineRate;
    if (origin <= Money())
        origin = pairRate ? *pairRate : personExternalRate;
    return (branchInternalRate - origin).abs();
}

std::optional<Money> OwnIcmsForSubstitution(const QString &cfop, const QList<IcmsOfLine> &icmsLines)
{
    if (icmsLines.isEmpty())
        return std::nullopt;
    // One pass builds both sums; any CFOP match picks the same-CFOP sum, even when it is 0. Lines
    // (5102, 10,00) and (6102, 5,00): cfop "5102 " gives 10,00; cfop "5405" gives 15,00.
    Money same, all;
    bool found = false;
    for (const IcmsOfLine &l : icmsLines) {
        all += l.tax;
        if (SameCfop(l.cfop, cfop)) {
            same += l.tax;
            found = true;
        }
    }
    return found ? same : all;
}

QStringList SubstitutionMissing(Money base, Money rate, std::optional<Money> ownIcms)
{
    // Captions come out in the order base, rate, own ICMS.
    QStringList missing;
    if (base <= Money())
        missing << QStringLiteral("Valor Base");
    if (rate <= Money())
        missing << QStringLiteral("Alíq%");
    if (!ownIcms)
        missing << QStringLiteral("Valor ICMS");
    return missing;
}

Money SubstitutionTax(Money base, Money margin, Money rate, Money ownIcms)
{
    if (rate <= Money())
        return Money();
    // base x (100 + margin) / 100 x rate / 100 - own ICMS, kept whole: with four decimals in
    // each raw value the product carries sixteen, and the cents are it over 10^14. Rounding
    // the grossed-up base or the tax before the last step would be off by a cent now and then.
    using Wide = __int128;
    constexpr Wide hundred = Wide(100) * Money::Scale;   // 100,0000 as raw
    // Own ICMS is scaled by Scale cubed to reach the product's sixteen decimals. With base 100,
    // margin 40, rate 18 and own ICMS 10: 2,52e17 minus 1e17 gives 1,52e17; divided by 10^14 that
    // is 1520 cents, so 15,20.
    const Wide numerator = Wide(base.raw()) * (hundred + margin.raw()) * rate.raw()
                           - Wide(ownIcms.raw()) * Money::Scale * Money::Scale * Money::Scale;
    constexpr Wide perCent = Wide(100000000) * 1000000;   // 10^14
    const Wide half = perCent / 2;
    // Rounds half away from zero on both signs, so own ICMS above the grossed-up tax gives a
    // negative tax rounded like a positive one.
    const Wide cents = numerator >= 0 ? (numerator + half) / perCent : -((-numerator + half) / perCent);
    // Cents times 100 gives the raw value with four decimals.
    return Money::fromRaw(int64_t(cents * 100));
}

QString NoteAmount(Money value)
{
    return value.toBrString(2, true);
}

QString SubstitutionNote(Money base, Money tax)
{
    return QStringLiteral("SUBST.") + NoteAmount(base) + QLatin1Char(' ') + NoteAmount(tax);
}

QString RateDifferenceNote(Money tax)
{
    return QStringLiteral("DIF.ALIQ.") + NoteAmount(tax);
}

QString AnticipationNote(Money tax)
{
    return QStringLiteral("ANTEC.ICMS ") + NoteAmount(tax);
}

Money FixedAssetCredit(const QString &taxType, const QString &fiscalClass, Money outras, Money rate, Money tax)
{
    // The class is trimmed first; any class other than "01" or "04" credits nothing, whatever the
    // tax type.
    const QString c = fiscalClass.trimmed();
    if (c != QLatin1String("01") && c != QLatin1String("04"))
        return Money();
    if (taxType.trimmed() == taxtype::Icms) {
        if (outras > Money() && rate > Money())
            return outras.percentInCents(rate);
        return Money();
    }
    return tax;
}

QList<Installment> FixedAssetInstallments(Money credit, int count, const QDate &entryDate)
{
    QList<Installment> list;
    if (count <= 0 || !entryDate.isValid())
        return list;
    // Credit 100,00 in 3 parts: part 33,33, so the instalments are 33,33, 33,33 and 33,34.
    const Money part = credit.div(int64_t(count)).inCents();
    // LC 87/96, art. 20, § 5º, I (as LC 102/2000 wrote it): the first forty-eighth is credited in
    // the month the asset enters the branch.
    const QDate first = QDate(entryDate.year(), entryDate.month(), 1);
    Money given;
    for (int i = 0; i < count; ++i) {
        Installment in;
        in.due = first.addMonths(i);
        // The last one takes what the rounding of the others left over.
        in.value = i + 1 < count ? part : credit - given;
        given += in.value;
        list << in;
    }
    return list;
}

// A target other than 0 or 1 leaves both optionals unset and the reduction is simply lost. Total
// 1000,00 at 30% and rate 18: reduction 300,00, base 700,00, tax 126,00.
ReducedLine ReduceBase(Money total, Money percent, int target, Money rate)
{
    ReducedLine r;
    const Money reduction = total.percentInCents(percent);
    r.base = total - reduction;
    if (target == 0)
        r.outras = reduction;
    else if (target == 1)
        r.isentas = reduction;
    r.tax = LineTax(r.base, rate);
    return r;
}

Money DiscountedTax(Money tax, Money percent)
{
    if (percent <= Money() || tax <= Money())
        return tax;
    // Tax 100,00 less 10% gives 90,00.
    return tax - tax.percentInCents(percent);
}

DifferenceResult AccountingDifference(const QString &parameter, const QString &letter, Money typed,
                                      Money linesSum, bool hasIcmsLine, Money firstIcmsOutras, bool outrasCounts)
{
    DifferenceResult r;
    // Each early return gives neither a change nor a refusal: no letter, the letter absent from
    // the parameter, no ICMS line, or already equal.
    if (letter.isEmpty() || !parameter.contains(letter, Qt::CaseInsensitive) || !hasIcmsLine || typed == linesSum)
        return r;
    const Money outras = firstIcmsOutras + (typed - linesSum);
    if (outras.isNegative() || !outrasCounts) {
        r.refused = true;
        return r;
    }
    r.change = true;
    r.newOutras = outras;
    return r;
}

QString DifferenceRefusedMessage(Money typed, Money linesSum)
{
    return QStringLiteral("Valor contábil digitado (%1) não pode ser lançado em Outras do primeiro item: a soma dos "
                          "itens é %2; nenhum item foi alterado.")
        .arg(NoteAmount(typed), NoteAmount(linesSum));
}

QString ContabilMismatchMessage(Money header, Money linesSum)
{
    return QStringLiteral("Valor contábil do lançamento (%1) diferente da soma dos itens (%2)! Corrija o valor ou "
                          "os itens.")
        .arg(NoteAmount(header), NoteAmount(linesSum));
}

WalkResult RecalcTotals(const WalkInput &in)
{
    WalkResult r;
    // A local copy of the note, placed at most once and then cleared, so later matching ICMS lines
    // do not receive it again.
    QString note = in.lineNote;
    bool presumed = false;
    Money presumedRate;
    // Returns the observation this walk already rewrote before the stored one, so a second edit on
    // the same line builds on the first.
    auto observation = [&](int i) {
        return r.observations.contains(i) ? r.observations.value(i) : in.lines[i].observacao;
    };
    for (int i = 0; i < in.lines.size(); ++i) {
        const WalkLine &l = in.lines[i];
        if (!l.entryTax)
            continue;
        if (l.counts)
            r.contabil += l.contabil;
        // The anticipation line was deleted: its note leaves the ICMS line.
        if (in.deletedNote.isEmpty() && in.deletedType == taxtype::Antecipacao && l.taxId == in.icmsNoteTaxId
            && !l.inserting && !observation(i).isEmpty())
            r.observations.insert(i, QString());
        const QString type = l.type.trimmed();
        if (type == taxtype::Icms) {
            if (!IsBlank(note)
                && ((l.rate == in.icmsRate && SameCfop(l.cfop, in.icmsCfop)) || l.taxId == in.icmsNoteTaxId)) {
                // The note goes on the line of its own CFOP and rate; the walk itself goes on
                // from where it was, so that every line is visited once.
                int target = -1;
                // The search starts from the first line, so the note can land on an earlier line
                // than the current one; the current line is used when no line matches both CFOP
                // and rate, i.e. when it matched by icmsNoteTaxId.
                for (int j = 0; j < in.lines.size() && target < 0; ++j)
                    if (in.lines[j].type.trimmed() == taxtype::Icms && SameCfop(in.lines[j].cfop, in.icmsCfop)
                        && in.lines[j].rate == in.icmsRate)
                        target = j;
                if (target < 0)
                    target = i;
                // A fiscal printer's reduction elements stay after the note.
                r.observations.insert(target, WithNoteKeepingEcf(note, observation(target)));
                note.clear();
                r.notePlaced = true;
            }
            r.totIcms += l.tax;
            r.lastCfop = l.cfop;
            if (in.fixedRateMode)
                r.defaultRate = l.rate;
            r.lastBase = l.base;
            r.lastTaxId = l.taxId;
            // Each anticipation ICMS line overwrites the base and credit, so the last one visited
            // wins.
            if (CfopIn(l.cfop, in.anticipationCfops)) {
                if (!l.base.isZero() || !in.regimeHasSimbahia) {
                    r.antecBase = l.base + l.isentas + l.outras;
                    r.antecCredit = l.tax;
                } else {
                    // A SIMBAHIA regime with base 0 defers the credit to the end of the walk,
                    // taken from the other value at the line's rate.
                    presumed = true;
                    if (l.outras > Money() && l.rate > Money()) {
                        r.antecBase = l.outras;
                        presumedRate = l.rate;
                    }
                }
            }
            r.fixedAssetIcms += FixedAssetCredit(type, l.fiscalClass, l.outras, l.rate, l.tax);
        } else if (type == taxtype::Subst) {
            r.totSubst += l.tax;
        } else if (type == taxtype::Ipi) {
            r.totIpi += l.tax;
            r.ipiValue = l.tax;
        } else if (type == taxtype::DifAliquota && in.rateDifferenceIsOther) {
            r.totOutro += l.tax;
        } else if (type == taxtype::DifAliquota) {
            // The rate difference is no "other" tax of the document.
            r.fixedAssetIcms += FixedAssetCredit(type, l.fiscalClass, l.outras, l.rate, l.tax);
        } else {
            r.totOutro += l.tax;
        }
    }
    // Computed after the loop because ipiValue holds the last IPI line's tax, which may come after
    // the ICMS line. Base 1000,00, IPI 100,00, rate 17 gives 153,00.
    if (presumed)
        r.antecCredit = (r.antecBase - r.ipiValue).percentInCents(presumedRate);
    return r;
}

} // namespace entry
