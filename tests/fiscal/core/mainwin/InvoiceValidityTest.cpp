// The warnings about a branch's invoice authorisation running out.

#include "fiscal/core/mainwin/InvoiceValidity.h"

#include <gtest/gtest.h>

namespace {

const QString kExitsExpired = QStringLiteral("A Nota fiscal de saída VENCEU A VALIDADE !");
const QString kServicesExpired = QStringLiteral("A Nota fiscal de serviço VENCEU A VALIDADE !");

QString exitsLeft(int months, int days)
{
    return QStringLiteral("Faltam exatamente %1 mes(es) e %2 dia(s) para o término da validade da nota fiscal desta "
                          "empresa!")
        .arg(months)
        .arg(days);
}

TEST(InvoiceValidity, WarningsByDistanceFromToday)
{
    const QDate today(2024, 5, 10);
    struct Case { const char *name; QDate validity; QDate today; QString expected; };
    const Case cases[] = {
        {"no date", QDate(), today, {}},
        {"today", today, today, kExitsExpired},
        {"in 3 months 20 days", QDate(2024, 8, 30), today, exitsLeft(3, 20)},
        {"in 3 months 30 days", QDate(2024, 9, 9), today, exitsLeft(3, 30)},
        {"in 4 months", QDate(2024, 9, 10), today, {}},
        {"in 1 year", QDate(2025, 5, 10), today, {}},
        {"tomorrow", QDate(2024, 5, 11), today, exitsLeft(0, 1)},
        {"2 months past", QDate(2024, 3, 10), today, kExitsExpired},
        // The rule once stayed silent beyond three months past: an authorisation that ran out
        // long ago is still expired.
        {"5 months past", QDate(2023, 12, 10), today, kExitsExpired},
        {"years past", QDate(2019, 1, 1), today, kExitsExpired},
        // The later day of the month (1) is smaller than the earlier one's (31): a month is
        // borrowed and January's 31 days are added.
        {"month-end borrow", QDate(2023, 3, 1), QDate(2023, 1, 31), exitsLeft(1, 1)},
        {"borrow across the year", QDate(2024, 1, 5), QDate(2023, 12, 20), exitsLeft(0, 16)},
        {"borrow from February", QDate(2024, 3, 1), QDate(2024, 2, 29), exitsLeft(0, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InvoiceValidity::Warning(InvoiceValidity::Exits, c.validity, c.today), c.expected) << c.name;
}

TEST(InvoiceValidity, ServicesHaveTheirOwnTexts)
{
    const QDate today(2024, 5, 10);
    EXPECT_EQ(InvoiceValidity::Warning(InvoiceValidity::Services, QDate(2023, 1, 1), today), kServicesExpired);
    EXPECT_EQ(InvoiceValidity::Warning(InvoiceValidity::Services, QDate(2024, 7, 12), today),
              QStringLiteral("Faltam exatamente 2 mes(es) e 2 dia(s) para o término da validade da nota fiscal de "
                             "serviço desta empresa!"));
}

TEST(InvoiceValidity, CalendarDifferenceIsTheSameEitherWay)
{
    struct Case { QDate a, b; int years, months, days; };
    const Case cases[] = {
        {QDate(2024, 1, 31), QDate(2024, 3, 1), 0, 1, 1},
        {QDate(2020, 6, 15), QDate(2024, 6, 14), 3, 11, 29},
        {QDate(2024, 2, 29), QDate(2025, 2, 28), 0, 11, 28},
        {QDate(2024, 5, 10), QDate(2024, 5, 10), 0, 0, 0},
    };
    for (const Case &c : cases) {
        for (const auto &[from, to] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
            const CalendarDifference d = CalendarDiff(from, to);
            EXPECT_EQ(d.years, c.years) << from.toString(Qt::ISODate).toStdString() << " " << to.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(d.months, c.months) << from.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(d.days, c.days) << from.toString(Qt::ISODate).toStdString();
        }
    }
}

} // namespace
