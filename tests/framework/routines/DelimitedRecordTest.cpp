// The delimited records: every field closed by the separator (the empty and last ones too), the
// normalisations of the field table, and the refusals that name the record and the field.

#include "framework/routines/DelimitedRecord.h"

#include <gtest/gtest.h>

// The tests live in the namespace of the records they write, whose names they use throughout.
namespace delimited {

using fixedwidth::FixedWidthError;
using fixedwidth::Record;

namespace {

const DelimitedLayout &layout()
{
    static const DelimitedLayout l(QStringLiteral("TOP"), {
        {"CPF", Kind::Digits, 11},
        {"ANO", Kind::Digits, 4, 4},
        {"NOME", Kind::Text, 10},
        {"DATA", Kind::Date},
        {"VALOR", Kind::Amount, 9},
    });
    return l;
}

} // namespace

TEST(DelimitedRecord, LinesOfTheTable)
{
    struct Case { Record values; const char *line; };
    const Case cases[] = {
        {{}, "TOP||0000||||"},
        {{{"CPF", QStringLiteral("123.456.789-09")}, {"ANO", qint64(16)}, {"NOME", QStringLiteral("ANA")},
          {"DATA", QDate(2015, 2, 3)}, {"VALOR", Money::parse("1234.56")}},
         "TOP|12345678909|0016|ANA|20150203|123456|"},
        {{{"VALOR", Money()}}, "TOP||0000|||000|"},
        {{{"VALOR", Money::parse("0.05")}}, "TOP||0000|||005|"},
        {{{"VALOR", Money::parse("9999999.994")}}, "TOP||0000|||999999999|"},
        {{{"NOME", QStringLiteral("JOÃO")}}, "TOP||0000|JOÃO|||"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout().write(c.values), QString::fromUtf8(c.line));
}

TEST(DelimitedRecord, RefusesWhatWouldShiftOrCutTheFields)
{
    struct Case { Record values; FixedWidthError::Reason reason; const char *field; };
    const Case cases[] = {
        {{{"VALOR", Money::parse("10000000.00")}}, FixedWidthError::Reason::TooLong, "VALOR"},
        {{{"VALOR", Money::parse("-1")}}, FixedWidthError::Reason::Negative, "VALOR"},
        {{{"NOME", QStringLiteral("A|B")}}, FixedWidthError::Reason::Delimiter, "NOME"},
        {{{"NOME", QStringLiteral("A\r\nB")}}, FixedWidthError::Reason::ControlCharacter, "NOME"},
        {{{"NOME", QStringLiteral("ABCDEFGHIJK")}}, FixedWidthError::Reason::TooLong, "NOME"},
        {{{"NOME", QStringLiteral("€ ok, ☃ não")}}, FixedWidthError::Reason::Unencodable, "NOME"},
        {{{"CPF", QStringLiteral("123456789012")}}, FixedWidthError::Reason::TooLong, "CPF"},
        {{{"ANO", qint64(-2016)}}, FixedWidthError::Reason::Negative, "ANO"},
        {{{"OUTRO", QStringLiteral("x")}}, FixedWidthError::Reason::UnknownField, "OUTRO"},
    };
    for (const Case &c : cases) {
        try {
            layout().write(c.values);
            ADD_FAILURE() << c.field;
        } catch (const FixedWidthError &e) {
            EXPECT_EQ(e.reason(), c.reason) << c.field;
            EXPECT_EQ(e.record(), QStringLiteral("TOP"));
            EXPECT_EQ(e.field(), QString::fromLatin1(c.field));
        }
    }
}

} // namespace delimited
