#include "framework/config/Configuration.h"

#include <gtest/gtest.h>

namespace {

// Each byte value at each of the four table positions.
QByteArray fourTimes(int byte)
{
    return QByteArray(4, static_cast<char>(byte));
}

} // namespace

TEST(ScrambleText, IsItsOwnInverseOnEveryByteAtEveryTablePosition)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray plain = fourTimes(b);
        const QByteArray scrambled = ScrambleText(plain);
        ASSERT_EQ(scrambled.size(), 4);
        EXPECT_NE(scrambled, plain) << "byte " << b;
        EXPECT_EQ(ScrambleText(scrambled), plain) << "byte " << b;
    }
    EXPECT_EQ(ScrambleText(QByteArray()), QByteArray());
}

TEST(ScrambleText, CutsToTwoHundredFiftyFiveBytes)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QByteArray scrambled = ScrambleText(all);
    EXPECT_EQ(scrambled.size(), 255);
    EXPECT_EQ(ScrambleText(scrambled), all.left(255));
}

// A scrambled value or key name must never break a line of the configuration file.
TEST(ScrambleText, PrintableTextNeverBecomesALineBreakNulOrEqualsSign)
{
    for (int b = 0x20; b <= 0x7E; ++b) {
        const QByteArray out = ScrambleText(fourTimes(b));
        for (char c : out)
            EXPECT_TRUE(c != '\0' && c != '\r' && c != '\n' && c != '=') << "byte " << b;
    }
    // Accented letters (code page 1252's upper half) keep clear of the line breaks and NUL too.
    // No table of four odd values can also keep every one of them away from "="; that only
    // matters for key names, and the one key name scrambled is plain ASCII.
    for (int b = 0xA0; b <= 0xFF; ++b) {
        const QByteArray out = ScrambleText(fourTimes(b));
        for (char c : out)
            EXPECT_TRUE(c != '\0' && c != '\r' && c != '\n') << "byte " << b;
    }
}
