// An import's amounts against the document's columns, before the books' procedures take them.

#include "fiscal/entry/AmountColumns.h"
#include "framework/routines/SysError.h"

#include <gtest/gtest.h>

namespace {

struct PosterInput
{
    const char *name;
    db::Value value;
};

Money Amount(const char *text) { return Money::parseBr(QString::fromLatin1(text)); }

} // namespace

TEST(AmountColumns, AnImportedAmountPastItsColumnIsRefusedNamingTheField)
{
    const struct
    {
        PosterInput input;
        const char *refusal;   // nullptr: taken
    } rows[] = {
        {{"PLA_VALOR_CONTABIL", Amount("99.999.999.999.999,99")}, nullptr},
        // 50.000.000.000.000,00 twice on one document: 100.000.000.000.000,00, fifteen whole digits.
        {{"PLA_VALOR_CONTABIL", Amount("100.000.000.000.000,00")},
         "O valor 100.000.000.000.000,00 do campo [Valor Contábil] é maior do que o campo comporta "
         "(até 99.999.999.999.999,99)."},
        {{"PIT_VALOR_BASE", Amount("-100.000.000.000.000,00")},
         "O valor -100.000.000.000.000,00 do campo [Base] é maior do que o campo comporta (até 99.999.999.999.999,99)."},
        {{"PIT_ALIQUOTA", Amount("100.000,00")},
         "O valor 100.000,00 do campo [Aliq%] é maior do que o campo comporta (até 99.999,99)."},
        {{"PID_IMPOSTO", 5}, nullptr},                         // no amount
        {{"PLA_SERIE", QStringLiteral("1")}, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.input.name);
        try {
            entry::RefuseOverflowingInputs(&r.input, &r.input + 1);
            EXPECT_EQ(r.refusal, nullptr);
        } catch (const SysError &e) {
            ASSERT_NE(r.refusal, nullptr) << e.what();
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(r.refusal));
        }
    }
}
