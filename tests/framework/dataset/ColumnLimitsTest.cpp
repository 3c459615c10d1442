// What a column of the database holds: a money column NUMERIC(18,4) fourteen whole digits, a
// rate NUMERIC(9,4) five. Firebird would keep more in a NUMERIC(18,4) without a word.

#include "framework/dataset/ColumnLimits.h"
#include "framework/dataset/MemoryDataSet.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

TEST(ColumnLimits, AnAmountFitsItsColumnOrIsNamed)
{
    const struct
    {
        const char *field, *value;
        bool fits;
    } rows[] = {
        {"IT_VALOR", "99.999.999.999.999,99", true},        // the largest item in cents
        {"IT_VALOR", "-99.999.999.999.999,99", true},
        // 1.000,00 + 99.999.999.999.999,99 = 100.000.000.000.999,99: fifteen whole digits.
        {"LA_BASE_PIS", "100.000.000.000.999,99", false},
        {"IT_ALIQUOTA", "99.999,99", true},                  // NUMERIC(9,4): five whole digits
        {"IT_ALIQ_PIS", "100.000,00", false},
        {"IT_TVA", "100.000,00", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.field);
        const auto m = columnlimits::Check(QString::fromLatin1(r.field), QStringLiteral("Campo"), Br(r.value));
        EXPECT_EQ(!m.has_value(), r.fits);
    }
    EXPECT_EQ(*columnlimits::Check(QStringLiteral("LA_BASE_PIS"), QStringLiteral("Base PIS"),
                                   Br("100.000.000.000.000,99"), QStringLiteral("Item 2")),
              QStringLiteral("Item 2: O valor 100.000.000.000.000,99 do campo [Base PIS] é maior do que o campo comporta "
                             "(até 99.999.999.999.999,99)."));
}

TEST(ColumnLimits, EveryRowOfADataSetIsChecked)
{
    MemoryDataSet ds;
    ds.addField(QStringLiteral("IT_VALOR"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Valor Item"));
    ds.addField(QStringLiteral("IT_DESCRICAO"), FieldType::String, 20);
    ds.open();
    for (const char *v : {"1.000,00", "100.000.000.000.000,00", "5,00"}) {
        ds.append();
        ds.fieldByName(QStringLiteral("IT_VALOR")).setValue(QVariant::fromValue(Br(v)));
        ds.post();
    }
    EXPECT_EQ(columnlimits::Overflows(ds, QStringLiteral("Item")),
              QStringList{QStringLiteral("Item 2: O valor 100.000.000.000.000,00 do campo [Valor Item] é maior do que o "
                                         "campo comporta (até 99.999.999.999.999,99).")});
    // The row being typed is checked with what it holds now; a header's check is its current
    // record's alone.
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("IT_VALOR")).setValue(QVariant::fromValue(Br("200.000.000.000.000,00")));
    EXPECT_EQ(columnlimits::Overflows(ds, QStringLiteral("Item")).size(), 2);
    EXPECT_EQ(columnlimits::Overflows(ds),
              QStringList{QStringLiteral("O valor 200.000.000.000.000,00 do campo [Valor Item] é maior do que o campo "
                                         "comporta (até 99.999.999.999.999,99).")});
}
