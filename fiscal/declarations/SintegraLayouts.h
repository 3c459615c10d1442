#pragma once
// sintegra::Layout10 ... Layout90: the fields of every SINTEGRA record type (Convênio ICMS
// 57/95), one fixed-width table each, 126 columns. The writer (SintegraWriter.h), the record
// classes of the reader (SintegraRecords.h) and the tests all cut and build lines from these.
//
// Kinds: numeric fields are Digits (zero-filled), Date ("yyyyMMdd") or Amount (cents, or
// thousandths for quantities); text fields are Text (blank-filled). Rates are N 4 with two
// implied decimals and are Amount fields too.

#include "framework/routines/FixedWidth.h"

#include <QList>
#include <QString>

namespace sintegra {

inline constexpr int RecordLength = 126;

const fixedwidth::RecordLayout &Layout10();
const fixedwidth::RecordLayout &Layout11();
const fixedwidth::RecordLayout &Layout50();
const fixedwidth::RecordLayout &Layout51();
const fixedwidth::RecordLayout &Layout53();
const fixedwidth::RecordLayout &Layout54();
const fixedwidth::RecordLayout &Layout55();
const fixedwidth::RecordLayout &Layout60M();
const fixedwidth::RecordLayout &Layout60A();
const fixedwidth::RecordLayout &Layout60R();
const fixedwidth::RecordLayout &Layout61();
const fixedwidth::RecordLayout &Layout70();
const fixedwidth::RecordLayout &Layout71();
const fixedwidth::RecordLayout &Layout74();
const fixedwidth::RecordLayout &Layout75();
const fixedwidth::RecordLayout &Layout90();

// Every table, in the order of the types above (the layout's name is its type: "10", "60M" ...).
QList<const fixedwidth::RecordLayout *> AllLayouts();
// The table of a type; null when none.
const fixedwidth::RecordLayout *LayoutOf(const QString &type);

// How many records of a type one note makes, as the layout's manual has it: records 50 one per
// CFOP and rate; 51, 53 and 70 one per CFOP, their rates summed (70 has no rate field, 51 and 53
// tell none). Writer and import both follow it: the import refuses a second record of one key
// as the same lines written twice.
bool OneRecordPerRate(const QString &recordType);

// The fields of a record that the import reads and books; a field outside them (a fax, a
// contact, an item's code) is passed over whatever it holds.
bool ImportReads(const QString &recordType, const QString &field);

} // namespace sintegra
