#include "framework/routines/FixedWidth.h"
#include "tests/support/MoneyText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The tests live in the namespace of the records they write, whose names they use throughout.
namespace fixedwidth {


namespace {

// Every kind of field, in a record shaped like the declaration files' records.
const RecordLayout &layout()
{
    static const RecordLayout l("90", {
        {"TIPO", 1, 2, Kind::Digits},
        {"CNPJ", 3, 14, Kind::Digits},
        {"NOME", 17, 12, Kind::Text},
        {"DATA", 29, 8, Kind::Date, "yyyyMMdd"},
        {"MES", 37, 6, Kind::Date, "MMyyyy"},
        {"VALOR", 43, 13, Kind::Amount},
        {"QTD", 56, 8, Kind::Amount, 3},
    });
    return l;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FixedWidth, RoundTripOfEveryFieldKind)
{
    const Record in{{"TIPO", 90},
                    {"CNPJ", "01234567000195"},
                    {"NOME", "Ação Ltda"},
                    {"DATA", QDate(2024, 2, 29)},
                    {"MES", QDate(2024, 12, 1)},
                    {"VALOR", M("1234.565")},    // rounded half away from zero to cents
                    {"QTD", M("2.5")}};
    const QString line = layout().write(in);
    EXPECT_EQ(line, QString("90") + "01234567000195" + "Ação Ltda   " + "20240229" + "122024"
                        + "0000000123457" + "00002500");
    EXPECT_EQ(line.size(), layout().length());

    const Record out = layout().read(line + "\r");
    EXPECT_EQ(out.number("TIPO"), 90);
    EXPECT_EQ(out.text("CNPJ"), "01234567000195");   // leading zeros kept
    EXPECT_EQ(out.text("NOME"), "Ação Ltda");
    EXPECT_EQ(out.date("DATA"), QDate(2024, 2, 29));
    EXPECT_EQ(out.date("MES"), QDate(2024, 12, 1));
    EXPECT_EQ(out.amount("VALOR"), M("1234.57"));
    EXPECT_EQ(out.amount("QTD"), M("2.5"));

    // Fields left out take their empty form, and read back as empty.
    const QString empty = layout().write({{"TIPO", 90}});
    EXPECT_EQ(empty, "90" + QString(14, u'0') + QString(12, u' ') + QString(8 + 6 + 13 + 8, u'0'));
    const Record e = layout().read(empty);
    EXPECT_TRUE(e.date("DATA").isNull());
    EXPECT_EQ(e.amount("VALOR"), Money());
    EXPECT_EQ(e.text("NOME"), "");
}

TEST(FixedWidth, EachRefusalNamesRecordAndField)
{
    using R = FixedWidthError::Reason;
    struct Row { QString field; Value value; R reason; };
    const Row rows[] = {
        {"NOME", QString("Nome comprido demais"), R::TooLong},
        {"CNPJ", QString("012345670001950"), R::TooLong},
        {"TIPO", qint64(100), R::TooLong},
        {"VALOR", M("100000000000"), R::TooLong},
        {"TIPO", qint64(-1), R::Negative},
        {"CNPJ", QString("-1"), R::Negative},
        {"VALOR", M("-0.01"), R::Negative},
        {"QTD", M("-0.0005"), R::Negative},          // -0.001 after rounding to 3 decimals
        {"CNPJ", QString("12.345"), R::NotDigits},
        {"NOME", QString("日本"), R::Unencodable},
        {"NOME", QString("Ω"), R::Unencodable},
        {"NOME", QString("linha\r\nquebrada"), R::ControlCharacter},
        {"DATA", QString("20240101"), R::WrongType},
        {"VALOR", qint64(5), R::WrongType},
        {"SOBRA", QString("x"), R::UnknownField},
    };
    for (const Row &r : rows) {
        Record rec{{"TIPO", 90}};
        rec.set(r.field, r.value);
        try {
            layout().write(rec);
            ADD_FAILURE() << "accepted " << r.field.toStdString();
        } catch (const FixedWidthError &e) {
            EXPECT_EQ(e.reason(), r.reason) << r.field.toStdString();
            EXPECT_EQ(e.record(), "90");
            EXPECT_EQ(e.field(), r.field);
            EXPECT_TRUE(e.message().contains("[90]") && e.message().contains("[" + r.field + "]"))
                << e.message().toStdString();
        }
    }
    // The euro sign and the accented letters are in the code page: accepted.
    EXPECT_NO_THROW(layout().write({{"NOME", "€ çÇãõ"}}));
}

TEST(FixedWidth, ReadingRefusesLinesThatDoNotMatch)
{
    const QString good = layout().write({{"TIPO", 90}, {"DATA", QDate(2024, 1, 31)}});
    EXPECT_THROW(layout().read(good.left(good.size() - 1)), FixedWidthError);
    QString badDate = good;
    badDate.replace(28, 8, "20240230");
    try {
        layout().read(badDate);
        FAIL();
    } catch (const FixedWidthError &e) {
        EXPECT_EQ(e.field(), "DATA");
    }
    QString letters = good;
    letters[5] = u'x';
    EXPECT_THROW(layout().read(letters), FixedWidthError);
}

TEST(FixedWidth, ATableWithGapsOrBadFormsIsAProgrammingFault)
{
    EXPECT_THROW(RecordLayout("X", {{"A", 1, 2, Kind::Digits}, {"B", 4, 2, Kind::Text}}), SysError);
    EXPECT_THROW(RecordLayout("X", {{"A", 1, 2, Kind::Digits}, {"B", 2, 2, Kind::Text}}), SysError);
    EXPECT_THROW(RecordLayout("X", {{"D", 1, 6, Kind::Date, "dd/MM/yy"}}), SysError);
    EXPECT_THROW(RecordLayout("X", {{"V", 1, 8, Kind::Amount, 5}}), SysError);
    EXPECT_NO_THROW(RecordLayout("X", {{"D", 1, 10, Kind::Date, "dd/MM/yyyy"}}));
}

TEST(FixedWidth, FileIsCodePage1252WithCrLfAndAppearsOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("SINTEGRA.TXT");
    {
        FileWriter w(path);
        w.write(layout(), {{"TIPO", 90}, {"NOME", "Ação"}});
        w.writeLine("99fim");
        EXPECT_FALSE(QFile::exists(path));   // still under a temporary name
        w.commit();
    }
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.contains("A\xE7\xE3o"));
    EXPECT_TRUE(bytes.endsWith("99fim\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_EQ(bytes.size(), layout().length() + 2 + 5 + 2);

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(layout().read(lines[0]).text("NOME"), "Ação");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"SINTEGRA.TXT"}));
}

TEST(FixedWidth, AWriteThatFailsHalfWayLeavesThePreviousFileAndNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("DMA.TXT");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("arquivo anterior\r\n");
    }
    try {
        FileWriter w(path);
        w.write(layout(), {{"TIPO", 90}});
        w.write(layout(), {{"TIPO", 90}, {"VALOR", M("-1")}});   // refused half-way
        w.commit();
        FAIL() << "the negative amount was accepted";
    } catch (const FixedWidthError &e) {
        EXPECT_EQ(e.field(), "VALOR");
    }
    EXPECT_EQ(fileBytes(path), "arquivo anterior\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"DMA.TXT"}));

    // A cancelled run likewise.
    {
        FileWriter w(path);
        w.writeLine("novo");
        w.cancel();
    }
    EXPECT_EQ(fileBytes(path), "arquivo anterior\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"DMA.TXT"}));

    // A line that the code page cannot hold is refused before anything is written.
    FileWriter w(path);
    EXPECT_THROW(w.writeLine("日本", "10"), FixedWidthError);
    EXPECT_THROW(FileWriter(dir.filePath("nao/existe/x.txt")), SysError);
}

TEST(FixedWidth, ReaderTakesCrLfOrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("um\r\ndois\ntr\xEAs\r\n\r\nfim");
    f.close();
    EXPECT_EQ(readLines(path), QStringList({"um", "dois", "três", "", "fim"}));
    EXPECT_THROW(readLines(dir.filePath("nada.txt")), SysError);
}

TEST(FixedWidth, SignedAmountsKeepTheirSignInFront)
{
    static const RecordLayout l("04", {{"TIPO", 1, 2, Kind::Digits}, Field::SignedAmount("SALDO", 3, 15)});
    struct Case { const char *value; const char *field; };
    const Case cases[] = {{"-12.5", "-00000000001250"}, {"12.5", "000000000001250"}, {"0", "000000000000000"},
                          {"-999999999999.99", "-99999999999999"}};
    for (const Case &c : cases) {
        const QString line = l.write({{"TIPO", qint64(4)}, {"SALDO", M(c.value)}});
        EXPECT_EQ(line.mid(2), QString::fromLatin1(c.field)) << c.value;
        EXPECT_EQ(l.read(line).amount("SALDO"), M(c.value)) << c.value;
    }
    // One digit fewer than an unsigned field: a negative that needs fifteen digits is refused.
    try {
        l.write({{"TIPO", qint64(4)}, {"SALDO", M("-1000000000000.00")}});
        FAIL();
    } catch (const FixedWidthError &e) {
        EXPECT_EQ(e.reason(), FixedWidthError::Reason::TooLong);
        EXPECT_EQ(e.field(), QStringLiteral("SALDO"));
    }
    EXPECT_THROW(l.read(QStringLiteral("04-0000000000-250")), FixedWidthError);
}

} // namespace fixedwidth
