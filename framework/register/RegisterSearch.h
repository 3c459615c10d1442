#pragma once
// RegisterSearch: the statement of a register's search page, built without widgets: the display
// fields of the table, the current company (and branch), one condition on the chosen field,
// and the order the user set by clicking column titles.
//
// Every typed value is a bound parameter. A text search keeps its meaning: "Somente" compares
// with "=", "Iniciado por" with "LIKE" and "%" appended to the bound value, "Contendo" with "%"
// on both sides; a "%" or "_" the user types stays a wildcard, a quote is just a character.
// "Iniciado por" and "Contendo" on a text column find regardless of case and accents ("sao"
// finds "SÃO PAULO"): the column is compared in the collation WIN_PTBR, and "Iniciado por"
// without a wildcard is a STARTING WITH, which an index of the column in that collation serves.
// The text "*" (blanks around it allowed) adds no condition: every row is listed, and so does
// a range left as it starts (0 to 0, or both boxes empty) or a date range without dates.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlBuilders.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct RegisterSearch
{
    // The panel the search was run from (the number the screen gives each).
    enum Kind { Text = 0, Number = 1, Integer = 2, Date = 3 };
    enum class TextMatch { StartsWith, Contains, Exact };

    QString table;
    CompanyScope scope;
    QStringList displayFields;   // the select list; empty: every column
    QStringList orderFields;     // empty: no order clause
    // Rows left out whatever the search: (column, value) pairs compared with "<>".
    QList<QPair<QString, QVariant>> exclusions;
    // With the company columns in the order (the register screens) or only the order fields
    // (the users register).
    bool orderByCompany = true;

    QString field;               // the column searched
    QString fieldLabel;          // its caption, which a refused text names (the column's when empty)
    FieldType fieldType = FieldType::String;
    Kind kind = Text;
    TextMatch match = TextMatch::StartsWith;
    QString text;                // as typed
    QVariant from, to;           // the range of a number, integer or date search

    // True when the search lists every row: the text "*", or a range with no bound given.
    bool listsEverything() const;
};

// The statement and its values. Raises SqlBuildError for a name that is not a plain SQL name,
// and SysError for a typed text the database cannot hold (cp1252::fieldFault).
// A date range on a date-and-time column runs from the start of the first day to the end of
// the last one (a search "from the 1st to the 10th" includes what happened on the 10th).
SqlCommand BuildSearchSQL(const RegisterSearch &search);

// The panel a field type searches with; -1 for types that have none (time, Boolean...).
int SearchKindOf(FieldType type);
