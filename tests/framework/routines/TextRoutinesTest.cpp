#include "tests/support/SourceTree.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"

#include "Version.h"
#include "tests/support/MoneyText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TextRoutines, PaddingKeepsTheStartWhenTooLong)
{
    struct Row { QString text, fill; int width; QString left, right; };
    const Row rows[] = {
        {"98765", "0", 3, "987", "987"},   // the start survives, also for numbers
        {"AB", "*", 5, "***AB", "AB***"},
        {"", " ", 2, "  ", "  "},
        {"abc", " ", 3, "abc", "abc"},
        {"abc", " ", 0, "", ""},
        {"ab", "xy", 4, "xyxyab", "abxyxy"},   // the fill is repeated, whatever its length
    };
    for (const Row &r : rows) {
        EXPECT_EQ(PadLeft(r.text, r.fill, r.width), r.left) << r.text.toStdString();
        EXPECT_EQ(PadRight(r.text, r.fill, r.width), r.right) << r.text.toStdString();
    }
    EXPECT_EQ(Replicate("ab", 3), "ababab");
    EXPECT_EQ(Replicate("ab", 0), "");
    EXPECT_EQ(ReplicateStr("ab", -2), "");
    EXPECT_EQ(Spaces(3), "   ");
}

TEST(TextRoutines, PadCenterFollowsTheRoundingToEven)
{
    struct Row { QString text; int width; QString expected; };
    const Row rows[] = {
        {"abcd", 10, "   abcd   "},        // 3 before, 3 after
        {"abc", 10, "   abc    "},         // d = 3.5 -> 4: 3 before, 4 after
        {"abcde", 10, "   abcde  "},       // d = 2.5 -> 2: 3 before, 2 after
        {"abcdefghi", 10, "abcdefghi "},   // d = 0.5 -> 0, taken as 1
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefghi "},   // one longer: width - 1 characters and a fill
        {"abcdefghijkl", 10, "abcdefghij"},  // longer: cut
        {"", 1, " "},
        {"x", 0, ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PadCenter(r.text, " ", r.width), r.expected) << r.text.toStdString();
}

TEST(TextRoutines, StrictPaddingRefusesAnAmountTooWideForItsCell)
{
    EXPECT_EQ(PadLeftStrict("1.234,56", " ", 10), "  1.234,56");
    EXPECT_THROW(PadLeftStrict("1.234.567,89", " ", 10), TextTooWideError);
}

TEST(TextRoutines, ZeroPadding)
{
    EXPECT_EQ(ZeroPad(7, 3), "007");
    EXPECT_EQ(ZeroPad(-7, 3), "-07");   // the sign before the zeros
    EXPECT_EQ(ZeroPad(98765, 3), "98765");
    EXPECT_EQ(ZeroPad(0, 0), "0");
    EXPECT_EQ(ZeroPad(std::numeric_limits<qint32>::min(), 12), "-02147483648");
    EXPECT_EQ(ZeroPadText("12", 5), "00012");
    EXPECT_EQ(ZeroPadText("123456", 5), "123456");
}

TEST(TextRoutines, FixedAmountsAreCentsWithoutSeparators)
{
    struct Row { const char *amount; int width; QString expected; };
    const Row rows[] = {
        {"0", 5, "00000"},
        {"1.5", 5, "00150"},
        {"-7.25", 6, "-00725"},       // sign first, then the zeros
        {"1234.567", 4, "123457"},    // rounded half away from zero, longer comes back whole
        {"0.005", 3, "001"},
        {"-0.005", 4, "-001"},
        {"0.004", 1, "000"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(FormatFixedAmount(r.width, M(r.amount)), r.expected) << r.amount;
}

TEST(TextRoutines, FixedFloatCutsAfterRoundingAtTheThirdExtraDecimal)
{
    EXPECT_EQ(FormatFixedFloat(3, 2, 1.23999), "00123");
    EXPECT_EQ(FormatFixedFloat(3, 2, 912.6), "91260");
    EXPECT_EQ(FormatFixedFloat(2, 0, 1234.9), "1234");
    EXPECT_EQ(FormatFixedFloat(1, 2, 1.2299996), "123");   // 1.23000 after rounding at the 5th
    EXPECT_EQ(FormatFixedFloat(3, 1, -4.56), "-0045");
    EXPECT_THROW(FormatFixedFloat(3, 2, std::nan("")), SysError);
}

TEST(TextRoutines, CurrencyOrBlankUsesBrazilianFormWhateverTheLocale)
{
    EXPECT_EQ(CurrencyOrBlank(",0.00", M("0")), " ");
    EXPECT_EQ(CurrencyOrBlank(",0.00", M("1234.5")), "1.234,50");
    EXPECT_EQ(CurrencyOrBlank(",0.00", M("-0.5")), "-0,50");
    EXPECT_EQ(CurrencyOrBlank(",0.00", M("1234567.005")), "1.234.567,01");
    EXPECT_EQ(CurrencyOrBlank("#,##0.00", M("1000000")), "1.000.000,00");
    EXPECT_EQ(CurrencyOrBlank("0.00", M("1234.567")), "1234,57");
    EXPECT_EQ(CurrencyOrBlank("0.0#", M("2.5")), "2,5");
    EXPECT_EQ(CurrencyOrBlank(",0", M("1999.5")), "2.000");
}

TEST(TextRoutines, RoundValueIsHalfAwayFromZeroOnMoney)
{
    EXPECT_EQ(RoundValue(M("2.3449"), 2), M("2.34"));
    EXPECT_EQ(RoundValue(M("2.3450"), 2), M("2.35"));
    EXPECT_EQ(RoundValue(M("-2.3450"), 2), M("-2.35"));
    EXPECT_EQ(RoundValue(M("-2.3449"), 2), M("-2.34"));
    EXPECT_EQ(RoundValue(M("0.5"), 0), M("1"));
    EXPECT_EQ(RoundValue(M("1.2345"), 6), M("1.2345"));
    // The purchase entry's anticipation credit: (1.000,00 - 100,00) x 17 / 100.
    EXPECT_EQ(RoundValue(M("900").percent(M("17")), 2), M("153.00"));
}

TEST(TextRoutines, TestsAndConversions)
{
    EXPECT_TRUE(IsBlankText(""));
    EXPECT_TRUE(IsBlankText(" \t\r\n "));
    EXPECT_FALSE(IsBlankText("  x "));
    EXPECT_TRUE(IsBlank(QString(300, u' ')));
    EXPECT_FALSE(IsBlank(QString(300, u' ') + "x"));   // a long blank start does not hide text

    EXPECT_TRUE(ContainsText("abc", "xABCx"));
    EXPECT_FALSE(ContainsText("ç", "Ç"));   // only A to Z are folded
    EXPECT_FALSE(ContainsText("", "abc"));
    EXPECT_TRUE(ContainsStr("BC", "ABC"));
    EXPECT_FALSE(ContainsStr("bc", "ABC"));

    EXPECT_EQ(BoolToSN(true), "S");
    EXPECT_EQ(BoolToSN(false), "N");
    EXPECT_TRUE(SNToBool("S"));
    EXPECT_TRUE(SNToBool("s"));
    EXPECT_FALSE(SNToBool(" S"));
    EXPECT_FALSE(SNToBool("Sim"));

    const QDate day(2024, 3, 5);
    EXPECT_TRUE(SameMinute(QDateTime(day, QTime(10, 15, 30, 100)), QDateTime(day, QTime(10, 15, 30, 900))));
    EXPECT_FALSE(SameMinute(QDateTime(day, QTime(10, 15, 30)), QDateTime(day, QTime(10, 15, 31))));
    EXPECT_FALSE(SameMinute(QDateTime(day, QTime(10, 15, 30)), QDateTime(day.addDays(1), QTime(10, 15, 30))));

    EXPECT_EQ(RemoveAccents("AÇÃO"), "ACAO");
    EXPECT_EQ(RemoveAccents("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ"), "aaeouaoaeioucuAAEOUAOAEIOUCU");
    EXPECT_EQ(RemoveAccents("èìòùîÈ"), "èìòùîÈ");   // not in the table: unchanged

    EXPECT_EQ(OnlyDigits("12.345-6/7a"), "1234567");
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12 3"));
    EXPECT_FALSE(IsAllDigits("١٢"));   // other scripts' digits are not "0" to "9"

    EXPECT_TRUE(IsDateDDMMYYYY("29022024"));
    EXPECT_FALSE(IsDateDDMMYYYY("29022023"));
    EXPECT_FALSE(IsDateDDMMYYYY("3101202"));
    EXPECT_FALSE(IsDateDDMMYYYY("01010000"));
    EXPECT_FALSE(IsDateDDMMYYYY("01 12024"));
}

TEST(TextRoutines, ReplaceAllSearchesAgainFromTheStartAndAlwaysEnds)
{
    EXPECT_EQ(ReplaceAll("aa", "a", "aaaa"), "a");
    EXPECT_EQ(ReplaceAll(".", "", "1.234.567"), "1234567");
    EXPECT_EQ(ReplaceAll("ab", "ba", "aab"), "baa");   // a replacement that makes a new match before it
    EXPECT_EQ(ReplaceAll("", "x", "abc"), "abc");
    // New contains Old: searching again from the start would never end.
    EXPECT_EQ(ReplaceAll("a", "aa", "banana"), "baanaanaa");
    EXPECT_EQ(ReplaceAll("x", "x", "xox"), "xox");
}

TEST(TextRoutines, SplitTextAlwaysAddsTheLastPart)
{
    EXPECT_EQ(SplitText("a;;b", u';'), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitText(";", u';'), QStringList({"", ""}));
    EXPECT_EQ(SplitText("", u';'), QStringList({""}));
    EXPECT_EQ(SplitText("abc", u';'), QStringList({"abc"}));
}

TEST(TextRoutines, WrapTextCutsAtTheLastBlankAndLosesNothing)
{
    struct Row { QString text; int width; QString head, rest; };
    const Row rows[] = {
        {"curto", 10, "curto", " "},
        {"abc def ghi", 7, "abc", "def ghi"},        // blank at 4: dropped
        {"abc def ghi", 8, "abc def ", "ghi"},       // blank at the 8th: kept in the head
        {"abcdefghijkl", 5, "abcde", "fghijkl"},     // no blank: nothing lost
        {" abcdef", 3, "", "abcdef"},
    };
    for (const Row &r : rows) {
        QString rest;
        EXPECT_EQ(WrapText(r.text, rest, r.width), r.head) << r.text.toStdString();
        EXPECT_EQ(rest, r.rest) << r.text.toStdString();
    }
}

TEST(TextRoutines, AddBackslashAddsThisPlatformsSeparator)
{
    EXPECT_EQ(AddBackslash("/home/user"), "/home/user/");
    EXPECT_EQ(AddBackslash("/home/user/"), "/home/user/");
    EXPECT_EQ(AddBackslash(""), "");
}

TEST(TextRoutines, SplitServerPathTable)
{
    struct Row { QString name, host, path; };
    const Row rows[] = {
        {"srv:/data/x.gdb", "srv", "/data/x.gdb"},
        {"C:\\dados\\x.gdb", "localhost", "C:\\dados\\x.gdb"},
        {"srv:C:\\dados\\x.gdb", "srv", "C:\\dados\\x.gdb"},
        {"10.0.0.5/dir/db.gdb", "10.0.0.5", "/dir/db.gdb"},
        {"10.0.0.5:/var/db/x.fdb", "10.0.0.5", "/var/db/x.fdb"},
        {"/var/lib/vt/pelmora.fdb", "localhost", "/var/lib/vt/pelmora.fdb"},
        {"semponto", "", "semponto"},
    };
    for (const Row &r : rows) {
        QString host, path;
        SplitServerPath(r.name, host, path);
        EXPECT_EQ(host, r.host) << r.name.toStdString();
        EXPECT_EQ(path, r.path) << r.name.toStdString();
    }
    EXPECT_EQ(ExtractLeadingAddress("10.0.0.5/dir/db.gdb"), "10.0.0.5");
    EXPECT_EQ(ExtractLeadingAddress("192.168.100.254/db.gdb"), "192.168.100.254");
    EXPECT_EQ(ExtractLeadingAddress("sem ponto"), "");
}

TEST(TextRoutines, FileVersionComesFromTheMarkerInTheFile)
{
    QTemporaryDir dir;
    const QString with = dir.filePath("com.bin"), without = dir.filePath("sem.bin");
    {
        QFile f(with);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A prefix without numbers first: only a complete marker counts.
        f.write(QByteArray("\x7f" "ELF junk VTFILEVERSION=") + '\0' + " more VTFILEVERSION=2.5.1.4"
                + '\0' + " tail");
        QFile g(without);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("no version here VTFILEVERSION=1.2.3");
    }
    EXPECT_EQ(FileVersionText(with), "2.5.1.4");
    quint16 a = 9, b = 9, c = 9, d = 9;
    GetFileVersionNumbers(dir.filePath("nao-existe"), a, b, c, d);
    EXPECT_EQ(a + b + c + d, 0);
    try {
        FileVersionText(without);
        FAIL() << "a file without version information must raise";
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), "Can't get file version information for " + without);
    }
    EXPECT_THROW(GetFileVersionNumbers(without, a, b, c, d), SysError);

    // The framework library carries the program's version.
    const QString lib = BuildPath() + "/bin/libvtframework.so";
    EXPECT_EQ(FileVersionText(lib), QStringLiteral(VT_VERSION_STRING));
}
