#pragma once
// EcfReduction, EcfTextError, BuildEcfText, ParseEcfText, ReplaceEcfElements, WithNoteKeepingEcf:
// the one writer and reader of the ECF reduction text, the short text that a fiscal printer's
// daily document keeps in the observation of its ICMS (or ISS) line: discounts, cancellations,
// service value, grand total and the reduction Z counter.
//
// Three forms are written, each element only when its value is present, always in this order:
//   spaced (sales screen)     " DESC.=5,00,  CANC.=1,00,  ISS=2,00,  GT=10.508,00,  Z=124"
//   compact (imports, runs)   "DESC.=5,00,CANC.=1,00,ISS.=2,00,GT=10.508,00,Z=124"
//   reduction only (services) "Z=124"
// Amounts are written with Brazilian separators. The grand total written is the gross figure:
// the printer's grand total plus the discounts, cancellations and service value of the day.
//
// The reader looks for the markers DESC, CANC, ISS, GT= and Z= in any case and takes, for each,
// the digits from the marker up to the next marker: amounts always carry two decimals whatever
// the separators ("GT=123456" is 1.234,56), Z is the whole number. Any text before the first
// marker (a note of the line) is not part of the elements.

#include "framework/routines/Errors.h"
#include "framework/routines/Money.h"

#include <QString>

// The observation column holds at most this many characters; a longer text is refused.
inline constexpr int EcfTextMaxLength = 100;

struct EcfReduction
{
    Money discounts;       // DESC
    Money cancellations;   // CANC
    Money iss;             // ISS
    Money grandTotal;      // GT as written: gross (the printer's total + the three above)
    int reductionZ = -1;   // Z; -1 when absent

    // The printer's own grand total: the written figure less discounts, cancellations and ISS.
    Money netGrandTotal() const { return grandTotal - discounts - cancellations - iss; }
    bool operator==(const EcfReduction &) const = default;
};

enum class EcfTextForm { Spaced, Compact, ReductionOnly };

// A text that cannot be read or written: no grand-total digits, an amount or counter out of
// range, a result longer than the observation column.
class EcfTextError : public SysError
{
public:
    using SysError::SysError;
};

// The elements alone, in the form asked for (ReductionOnly writes only "Z=n").
QString BuildEcfText(const EcfReduction &values, EcfTextForm form);

// Reads the elements of a text. A GT= marker without digits, an amount beyond the money column
// (more than 14 whole digits) or a Z beyond a whole number raise EcfTextError.
EcfReduction ParseEcfText(const QString &text);

// True when the text holds any reduction element.
bool HasEcfElements(const QString &text);

// The observation with its reduction elements replaced by new ones: the text before the first
// marker (a note) is kept, earlier elements are dropped. Over EcfTextMaxLength: EcfTextError.
QString ReplaceEcfElements(const QString &observation, const EcfReduction &values, EcfTextForm form);

// A note written into a line whose observation may hold reduction elements: the note, then the
// elements as they were (a note never wipes the printer's figures). Over the limit: EcfTextError.
QString WithNoteKeepingEcf(const QString &note, const QString &observation);
