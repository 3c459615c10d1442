#pragma once
// The rules of the rate tables' brackets, apart from the screens (RateTableRegisters.h):
//
//   - BracketTotalRate: a bracket's total rate FX_PERCENTUAL is the sum of the seven shares
//     IRPJ, CSLL, COFINS, PIS, INSS, ICMS and IPI. The ISS share is not part of it: the stored
//     tables and the assessment formulas read FX_PERCENTUAL as that sum of seven (a bracket of
//     the SUPER SIMPLES annex with ISS 2,00 keeps a total of 6,30, not 8,30). With all seven
//     shares zero the total is the one the user typed.
//   - The shaded years: the brackets are listed newest exercise first; the year of the first one
//     with an exercise is the table's current year, and every bracket of another year is shown
//     shaded. The year is taken again for every table loaded.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/routines/Money.h"

#include <QStringList>
#include <QVariant>

struct BracketShares
{
    Money irpj, csll, cofins, pis, inss, icms, ipi, iss;
};

// The total rate of a bracket: the seven shares' sum, or `typed` when all seven are zero.
Money BracketTotalRate(const BracketShares &shares, Money typed);

// The fields of the eight shares, in the grid's order (COFINS, CSLL, ICMS, INSS, IPI, IRPJ, PIS, ISS).
const QStringList &BracketShareFields();
// A change of this field of a bracket recomputes the total: one of the seven shares, or the
// bracket's table or id (FX_ISS is not among them).
bool RecomputesTotalRate(const QString &fieldName);
// The shares of the bracket row being edited.
BracketShares SharesOf(const MemoryDataSet &bracket);
// Sets FX_PERCENTUAL of the bracket being edited by BracketTotalRate (the typed total stays
// when the seven shares are zero).
void ApplyTotalRate(MemoryDataSet &bracket);

// The year of the first bracket with an exercise, in the rows' order (newest first); 0 when no
// bracket has one.
int NewestExerciseYear(const MemoryDataSet &brackets, const QString &exerciseField = QStringLiteral("FX_EXERCICIO"));
// A bracket is shaded when it has an exercise of another year than the noted one.
bool ExerciseShaded(const QVariant &exercise, int notedYear);
