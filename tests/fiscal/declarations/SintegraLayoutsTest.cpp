// The record tables against the layouts as published, and the reader's records over them.

#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/declarations/SintegraReader.h"
#include "fiscal/declarations/SintegraRecords.h"
#include "framework/routines/Cp1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixedwidth::Kind;

namespace {

// Each type's columns as the layout prints them: "first-last kind" per field, in order.
const std::pair<const char *, const char *> kPublished[] = {
    {"10", "1-2N 3-16N 17-30X 31-65X 66-95X 96-97X 98-107N 108-115N 116-123N 124X 125X 126X"},
    {"11", "1-2N 3-36X 37-41N 42-63X 64-78X 79-86N 87-114X 115-126N"},
    {"50", "1-2N 3-16N 17-30X 31-38N 39-40X 41-42N 43-45X 46-51N 52-55N 56X 57-69N 70-82N 83-95N 96-108N "
           "109-121N 122-125N 126X"},
    {"51", "1-2N 3-16N 17-30X 31-38N 39-40X 41-43X 44-49N 50-53N 54-66N 67-79N 80-92N 93-105N 106-125X 126X"},
    {"53", "1-2N 3-16N 17-30X 31-38N 39-40X 41-42N 43-45X 46-51N 52-55N 56X 57-69N 70-82N 83-95N 96X 97X "
           "98-126X"},
    {"54", "1-2N 3-16N 17-18N 19-21X 22-27N 28-31N 32-34X 35-37N 38-51X 52-62N 63-74N 75-86N 87-98N 99-110N "
           "111-122N 123-126N"},
    {"55", "1-2N 3-16N 17-30X 31-38N 39-40X 41-42X 43-45N 46-49N 50-69X 70-82N 83-90N 91-96N 97-126X"},
    {"60M", "1-2N 3X 4-11N 12-31X 32-34N 35-36X 37-42N 43-48N 49-54N 55-57N 58-73N 74-89N 90-126X"},
    {"60A", "1-2N 3X 4-11N 12-31X 32-35X 36-47N 48-126X"},
    {"60R", "1-2N 3X 4-9N 10-23X 24-36N 37-52N 53-68N 69-72X 73-126X"},
    {"61", "1-2N 3-16X 17-30X 31-38N 39-40N 41-43X 44-45X 46-51N 52-57N 58-70N 71-83N 84-95N 96-108N "
           "109-121N 122-125N 126X"},
    {"70", "1-2N 3-16N 17-30X 31-38N 39-40X 41-42N 43X 44-45X 46-51N 52-55N 56-68N 69-82N 83-96N 97-110N "
           "111-124N 125N 126X"},
    {"71", "1-2N 3-16N 17-30X 31-38N 39-40X 41-42N 43X 44-45X 46-51N 52-53X 54-67N 68-81X 82-89N 90-91X "
           "92-94X 95-100N 101-114N 115-126X"},
    {"74", "1-2N 3-10N 11-24X 25-37N 38-50N 51X 52-65N 66-79X 80-81X 82-126X"},
    {"75", "1-2N 3-10N 11-18N 19-32X 33-40X 41-93X 94-99X 100-104N 105-108N 109-113N 114-126N"},
    // Record 90's pairs: the first kept as its own fields, the rest as written text.
    {"90", "1-2N 3-16N 17-30X 31-32N 33-40N 41-125X 126N"},
};

// Rebuilds a layout's column string in the published notation so it can be compared text for text:
// each field prints its first and last column, or a lone column when the width is 1, then X for a
// Text field and N for anything else. For example, a field starting at 3 with width 14 prints
// "3-16N".
QString describe(const fixedwidth::RecordLayout &l)
{
    QStringList parts;
    for (const auto &f : l.fields()) {
        // Columns are inclusive, so the last one is start plus width minus one: start 3 and width
        // 14 end at column 16.
        const int last = f.start + f.width - 1;
        const QString cols = f.width == 1 ? QString::number(f.start) : QStringLiteral("%1-%2").arg(f.start).arg(last);
        parts << cols + (f.kind == Kind::Text ? u'X' : u'N');
    }
    return parts.join(u' ');
}

// Right-pads with spaces to the full record length, so every field past the given text reads as
// blank instead of being cut short.
QString line(const QString &start, int length = 126)
{
    return start + QString(length - start.size(), u' ');
}

} // namespace

// Checks that the set of layouts is exactly the published set, and that each is found by its type
// name, is 126 columns wide, and prints field for field as published.
TEST(SintegraLayouts, EveryTableIsThePublishedLayoutAnd126Wide)
{
    // The count is asserted first, so an extra layout that the loop below would never visit still
    // fails the test.
    ASSERT_EQ(sintegra::AllLayouts().size(), int(std::size(kPublished)));
    for (const auto &[type, published] : kPublished) {
        const auto *layout = sintegra::LayoutOf(QString::fromLatin1(type));
        ASSERT_NE(layout, nullptr) << type;
        EXPECT_EQ(layout->length(), 126) << type;
        EXPECT_EQ(describe(*layout).toStdString(), published) << type;
    }
}

TEST(SintegraRecords, DatesGiveTheRecordsMessagesAndLinesAreCutTolerantly)
{
    // 29/02/2004 is a date; 30/02/2004 and letters give the record's own message; blanks give none.
    TSintegraReg50 r50;
    // "50" plus 28 spaces is 30 characters, which puts the date in columns 31-38, the
    // emission-date field of record 50.
    r50.SetRecord(line(QStringLiteral("50") + QString(28, u' ') + QStringLiteral("20040229")));
    EXPECT_EQ(r50.DataEmissao(), QDate(2004, 2, 29));
    const struct { const char *date; const char *message; } bad[] = {
        {"20040230", "Campo Data de Emissão ou Recebimento com valor inválido"},
        {"2004O229", "Campo Data de Emissão ou Recebimento com valor inválido"},   // letter O
    };
    // Each bad date has to throw the record's error; if the call returns, ADD_FAILURE names the
    // date.
    for (const auto &b : bad) {
        r50.SetRecord(line(QStringLiteral("50") + QString(28, u' ') + QString::fromLatin1(b.date)));
        try {
            r50.DataEmissao();
            ADD_FAILURE() << b.date;
        } catch (const SintegraRecordError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(b.message));
        }
    }
    // A blank date field gives an invalid QDate without throwing, unlike a malformed one.
    r50.SetRecord(line(QStringLiteral("50")));
    EXPECT_FALSE(r50.DataEmissao().isValid());

    // Record 10: a valid start date; a seven-character date gives none.
    TSintegraReg10 r10;
    // "10" plus 105 spaces fills columns 1-107, so the start date lands in 108-115. The end date
    // has only seven characters, in 116-122, which leaves column 123 blank.
    r10.SetRecord(line(QStringLiteral("10") + QString(105, u' ') + QStringLiteral("20240301") + QStringLiteral("2024033")));
    EXPECT_EQ(r10.DataInicial(), QDate(2024, 3, 1));
    EXPECT_FALSE(r10.DataFinal().isValid());

    // Record 53 keeps its message's two blanks.
    TSintegraReg53 r53;
    // Record 53 also reads its date from columns 31-38, but its error message has two spaces where
    // record 50 names a second date.
    r53.SetRecord(line(QStringLiteral("53") + QString(28, u' ') + QStringLiteral("20040230")));
    EXPECT_THROW(r53.DataEmissao(), SintegraRecordError);
    try { r53.DataEmissao(); } catch (const SintegraRecordError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Campo Data de Emissão  com valor inválido"));
    }

    // Trimmed fields; a 100-character line leaves the later fields empty; "50" alone is all empty.
    r50.SetRecord(QStringLiteral("50") + QStringLiteral("11222333000181") + QStringLiteral("ISENTO        ")
                  + QString(70, u'7').left(100 - 30));
    // This line is only 100 characters long: CNPJ and IE (columns 3-30) come back trimmed, and
    // fields past column 100 come back empty rather than raising an error.
    EXPECT_EQ(r50.CNPJ(), QStringLiteral("11222333000181"));
    EXPECT_EQ(r50.IE(), QStringLiteral("ISENTO"));
    EXPECT_TRUE(r50.Aliquota().isEmpty());
    EXPECT_TRUE(r50.Situacao().isEmpty());
    // A two-character line leaves every field empty, and GetRecord returns the stored text
    // unpadded.
    r50.SetRecord(QStringLiteral("50"));
    EXPECT_TRUE(r50.CNPJ().isEmpty());
    EXPECT_EQ(r50.GetRecord(), QStringLiteral("50"));

    // The wrong type; a 60M line is accepted by the class of 60A (only columns 1-2 count).
    TSintegraReg51 r51;
    // A record class rejects a line whose type columns hold another type, and the message names
    // the expected type.
    try {
        r51.SetRecord(line(QStringLiteral("50")));
        ADD_FAILURE();
    } catch (const SintegraRecordError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Registro não é do tipo 51!"));
    }
    TSintegraReg60A r60a;
    // Only columns 1-2 are checked, so the 60A class accepts a line typed 60M.
    EXPECT_NO_THROW(r60a.SetRecord(line(QStringLiteral("60M"))));

    // Record 71 keeps the taker; 60R keeps the year alone.
    TSintegraReg71 r71;
    // Record 71 reads the CNPJ from columns 3-16 and the IE from 17-30; the IE comes back trimmed
    // to "123".
    r71.SetRecord(line(QStringLiteral("71") + QStringLiteral("33000167000101") + QStringLiteral("123")));
    EXPECT_EQ(r71.Field("CNPJ"), QStringLiteral("33000167000101"));
    EXPECT_EQ(r71.Field("IE"), QStringLiteral("123"));
    TSintegraReg60R r60r;
    // "012005" fills columns 4-9 as month and year. AnoMes returns only "2005", and the stored
    // record drops the two month characters, as the check on the first ten columns shows.
    r60r.SetRecord(line(QStringLiteral("60R012005ABC")));
    EXPECT_EQ(r60r.AnoMes(), QStringLiteral("2005"));
    EXPECT_EQ(r60r.GetRecord().left(10), QStringLiteral("60R2005ABC"));
}

// One padded line per published type, plus lines the reader must pass over without counting.
TEST(SintegraReader, DispatchesEachTypeAndPassesOverTheRest)
{
    QStringList lines;
    for (const auto &[type, published] : kPublished)
        lines << line(QString::fromLatin1(type));
    // A shifted type, unknown subtypes, a bare "60", unknown types and an empty line are all
    // ignored. The bare "50" is still read, which is why record 50 is expected twice.
    lines << line(QStringLiteral(" 50"))          // shifted: "5" is no type
          << line(QStringLiteral("60D")) << line(QStringLiteral("61R")) << line(QStringLiteral("60"))
          << line(QStringLiteral("56")) << line(QStringLiteral("88")) << QString() << QStringLiteral("50");

    QTemporaryDir dir;
    const QString path = dir.filePath("s.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // LF here, CR LF in the writer's files: both end a line.
    f.write(cp1252::encode(lines.join(u'\n') + u'\n'));
    f.close();

    TLoadSintegra load;
    load.LoadFromFile(path);
    for (const auto &[type, published] : kPublished)
        EXPECT_EQ(load.Count(QString::fromLatin1(type)), QString::fromLatin1(type) == u"50" ? 2 : 1) << type;
    // The last record 50 is the bare two-character line, kept exactly as read.
    EXPECT_EQ(load.Registros50().back()->GetRecord(), QStringLiteral("50"));

    // A second load starts new lists.
    QFile g(path);
    // Opening WriteOnly truncates the file, so the reload below sees an empty file.
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray());
    g.close();
    // Every count drops to zero, so each load replaces the earlier lists instead of adding to
    // them.
    load.LoadFromFile(path);
    for (const auto &[type, published] : kPublished)
        EXPECT_EQ(load.Count(QString::fromLatin1(type)), 0) << type;

    // A file that does not exist raises SysError.
    EXPECT_THROW(load.LoadFromFile(dir.filePath("nao_existe.txt")), SysError);
}
