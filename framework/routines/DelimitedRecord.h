#pragma once
// DelimitedLayout: the delimited twin of FixedWidth.h's RecordLayout, for files whose fields are
// closed by a separator ("Dmed|2016|2015|N||L9368Z|"). One table per record type says how each
// field is normalised; the record's tag opens the line and every field, the last and the empty
// ones included, is closed by the separator.
//
//   using namespace delimited;
//   static const DelimitedLayout kTop("TOP", {
//       {"CPF",   Kind::Digits, 11},         // the digits of the value, at most 11
//       {"NOME",  Kind::Text,   60},
//       {"VALOR", Kind::Amount,  9},         // cents as digits: 1.234,56 -> 123456
//   });
//   out.writeLine(kTop.write({{"CPF", cpf}, {"NOME", name}, {"VALOR", total}}), kTop.tag());
//
// Nothing is cut or shifted: a value longer than its field, a negative amount, a separator or a
// line break inside a text, or a character that code page 1252 cannot hold is refused with a
// fixedwidth::FixedWidthError naming the record and the field.

#include "framework/routines/FixedWidth.h"

#include <QChar>
#include <QString>
#include <QVector>
#include <initializer_list>

namespace delimited {

enum class Kind {
    Text,     // as given
    Digits,   // the digits of the value (an identifier written with dots and dashes gives its digits)
    Date,     // "yyyyMMdd"; empty when none
    Amount,   // cents as bare digits (",0.00" without its separators); empty when none
};

struct Field
{
    QString name;
    Kind kind = Kind::Text;
    int width = 0;      // the longest value the field takes; 0: any
    int zeroFill = 0;   // Digits: "0" in front up to this many characters; 0: none

    Field(const char *n, Kind k, int w = 0, int fill = 0)
        : name(QString::fromUtf8(n)), kind(k), width(w), zeroFill(fill) {}
};

class DelimitedLayout
{
public:
    DelimitedLayout(const QString &tag, std::initializer_list<Field> fields, QChar separator = u'|');

    const QString &tag() const { return m_tag; }
    const QVector<Field> &fields() const { return m_fields; }

    // The line: the tag, then each field, each closed by the separator (no line end).
    QString write(const fixedwidth::Record &values) const;

private:
    QString m_tag;
    QVector<Field> m_fields;
    QChar m_separator;
};

} // namespace delimited
