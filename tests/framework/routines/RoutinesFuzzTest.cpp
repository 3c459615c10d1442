// Random texts of any length (empty, non-digits, accents, control characters, characters
// outside code page 1252) through the checks, the padding routines and the record engine:
// each call gives a defined result or a clear error, never a crash.

#include "framework/routines/FixedWidth.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/RegistrationChecks.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString randomText(QRandomGenerator &rng)
{
    static const QString alphabet = QStringLiteral("0123456789012345678901234567890123456789"
                                                   " ./-:;,PpaZçÇãÃéÉ€ΩЖ日\t\r\n\x01\x7f");
    const int kind = rng.bounded(10);
    const int length = kind == 0 ? 0 : rng.bounded(kind < 8 ? 16 : 300);
    QString s;
    for (int i = 0; i < length; ++i) {
        if (rng.bounded(40) == 0)
            s += QChar(char16_t(rng.bounded(1, 0xD7FF)));   // any character of the basic plane
        else
            s += alphabet[rng.bounded(alphabet.size())];
    }
    return s;
}

const char *const kStates[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                               "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                               "RO", "RR", "RS", "SC", "SP", "SE", "TO", "", "XX", "sp"};

} // namespace

TEST(RoutinesFuzz, ChecksAndTextRoutinesNeverCrash)
{
    QRandomGenerator rng(20240229);
    for (int i = 0; i < 20000; ++i) {
        const QString a = randomText(rng), b = randomText(rng);
        const quint16 width = quint16(rng.bounded(40));

        const bool cpf = ValidaCPF(a);
        if (cpf)
            EXPECT_TRUE(a.size() == 11 && IsAllDigits(a)) << a.toStdString();
        if (ValidaCNPJ(a))
            EXPECT_TRUE(a.size() == 14 && IsAllDigits(a)) << a.toStdString();
        for (const char *uf : kStates)
            ValidaInscricaoEstadual(uf, a);

        const QString fill = rng.bounded(4) == 0 ? b.left(2) : QStringLiteral(" ");
        const QString left = PadLeft(a, fill, width), right = PadRight(a, fill, width);
        const QString centre = PadCenter(a, fill, width);
        if (fill.size() == 1) {
            EXPECT_EQ(left.size(), width);
            EXPECT_EQ(right.size(), width);
            EXPECT_EQ(centre.size(), width);
        }
        QString rest;
        const QString head = WrapText(a, rest, width);
        EXPECT_LE(head.size(), width);
        if (a.size() > width)   // nothing lost but the blank cut at
            EXPECT_GE(head.size() + rest.size() + 1, a.size());

        ZeroPadText(a, width);
        EXPECT_EQ(RemoveAccents(a).size(), a.size());
        EXPECT_EQ(SplitText(a, u';').join(u';'), a);
        ReplaceAll(b.left(3), b.mid(3, 3), a);
        IsDateDDMMYYYY(a);
        ContainsText(b.left(2), a);
        QString host, path;
        SplitServerPath(a, host, path);
        ExtractLeadingAddress(a);

        const Money m = Money::fromRaw(qint64(rng.generate64() >> rng.bounded(1, 63))
                                       * (rng.bounded(2) ? 1 : -1));
        EXPECT_GE(FormatFixedAmount(width, m).size(), qMin<int>(width, 3));
        CurrencyOrBlank(",0.00", m);
    }
}

TEST(RoutinesFuzz, TheRecordEngineAcceptsOrNamesTheField)
{
    using namespace fixedwidth;
    static const RecordLayout l("10", {
        {"COD", 1, 6, Kind::Digits},
        {"TXT", 7, 20, Kind::Text},
        {"DT", 27, 8, Kind::Date, "ddMMyyyy"},
        {"VL", 35, 10, Kind::Amount},
    });
    QRandomGenerator rng(7);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(rng), digits = randomText(rng).left(8);
        const Money amount = Money::fromRaw(qint64(rng.bounded(2000000000)) * (rng.bounded(8) ? 1 : -1));
        const Record in{{"COD", digits}, {"TXT", text}, {"VL", amount},
                        {"DT", QDate(rng.bounded(1, 9999), rng.bounded(1, 13), rng.bounded(1, 29))}};
        try {
            const QString line = l.write(in);
            ++accepted;
            ASSERT_EQ(line.size(), l.length());
            const Record out = l.read(line);
            EXPECT_EQ(out.text("TXT"), QString(text).remove(QRegularExpression(" +$")));
            EXPECT_EQ(out.number("COD"), digits.toLongLong());
            EXPECT_EQ(out.amount("VL"), amount.rounded(2));
            EXPECT_EQ(out.date("DT"), in.date("DT"));
        } catch (const FixedWidthError &e) {
            ++refused;
            EXPECT_EQ(e.record(), "10");
            EXPECT_TRUE(l.field(e.field())) << e.message().toStdString();
        }

        // Any line of the right length reads or is refused with a named field.
        QString line = randomText(rng).leftJustified(l.length(), u'0', true);
        try {
            l.read(line);
        } catch (const FixedWidthError &e) {
            EXPECT_TRUE(e.reason() == FixedWidthError::Reason::BadLine || l.field(e.field()))
                << e.message().toStdString();
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}
