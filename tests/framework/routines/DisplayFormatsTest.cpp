// Brazilian display and parsing: the masks, dates and typed values of display::, and the same
// table of masks and values through every caller that shows a number (the books' CurrencyOrBlank,
// a report field, the formulas' FormatFloat) and of typed texts through every caller that reads
// one (the dataset's fields), so that they can never drift apart again.

#include "framework/routines/DisplayFormats.h"
#include "framework/routines/NumberReading.h"

#include "framework/dataset/MemoryDataSet.h"
#include "framework/report/Pipeline.h"
#include "framework/report/ReportEngine.h"
#include "framework/report/ReportTemplate.h"
#include "framework/routines/TextRoutines.h"
#include "tests/framework/script/ScriptTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace display;

namespace {

struct NumberCase
{
    const char *mask;
    QVariant value;
    const char *expected;
};

Money money(const char *text) { return Money::parse(QString::fromLatin1(text)); }

// The text a report prints for one value in a field with this display format.
QString reportText(const QString &mask, Money value)
{
    report::MemoryPipeline values(QStringLiteral("plValores"), {QStringLiteral("VALOR")});
    values.appendRow({QVariant::fromValue(value)});
    report::PipelineSet pipelines;
    pipelines.add(&values);
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vtreport version=\"1\" name=\"Mascaras\">"
        "<page paper=\"A4\" orientation=\"portrait\" left=\"10\" top=\"10\" right=\"10\" bottom=\"10\"/>"
        "<body pipeline=\"plValores\"><detail name=\"bndValor\" height=\"6\">"
        "<field name=\"fldValor\" x=\"0\" y=\"0\" width=\"80\" height=\"5\" field=\"VALOR\" format=\"%1\"/>"
        "</detail></body></vtreport>")
                      .arg(mask.toHtmlEscaped());
    const report::HandlerSet handlers;
    report::ReportEngine engine(report::parseTemplate(xml.toUtf8(), QStringLiteral("mascaras.rtm")), pipelines,
                                handlers);
    const report::ReportDocument doc = engine.generate();
    for (const report::PageItem &it : doc.pages.at(0).items)
        if (it.kind == report::PageItem::Kind::Text)
            return it.text;
    return QStringLiteral("<nada>");
}

// FormatFloat of the formula language; the value written as a literal of the language.
QString formulaText(const QString &mask, Money value)
{
    scripttest::Probe p;
    QString literal = value.toString(4);
    const QString out = p.eval(QStringLiteral("FormatFloat('%1', %2)").arg(mask, literal));
    return out.startsWith(QLatin1String("String ")) ? out.mid(7) : out;
}

} // namespace

// One table, every caller. The rules decided here: the section is chosen on the value rounded to
// the first section's decimals, so an amount that shows as zero takes the zero section (or the
// first one, without a sign); a negative amount takes the negative section, written without a
// minus of its own.
TEST(DisplayFormats, EveryCallerShowsAMaskAndAValueAlike)
{
    struct Row
    {
        const char *mask;
        const char *value;
        const char *shown;
    };
    const Row rows[] = {
        {",0.00", "1234.5", "1.234,50"},
        {",0.00", "-7.25", "-7,25"},
        {",0.00", "1234567.005", "1.234.567,01"},   // half away from zero, on the exact amount
        {",0.00", "0.004", "0,00"},
        {",0.00", "-0.004", "0,00"},                // no minus on a zero
        {",0.00;(,0.00)", "-7.25", "(7,25)"},       // the negative section brings its own sign
        {",0.00;(,0.00)", "7.25", "7,25"},
        {",0.00;(,0.00)", "-0.004", "0,00"},        // rounds to zero: the first section, unsigned
        {"#,##0.00;-#,##0.00;zero", "0.004", "zero"},
        {"#,##0.00;-#,##0.00;zero", "-0.004", "zero"},
        {"#,##0.00;-#,##0.00;zero", "0", "zero"},
        {"#,##0.00;-#,##0.00;zero", "0.005", "0,01"},
        {"#,##0.00;-#,##0.00;zero", "-1234.5", "-1.234,50"},
        {"0.00;(0.00);\"-\"", "0.001", "-"},
        {"#,##0.00;;\"-\"", "-3", "-3,00"},          // an empty negative section: the first with '-'
        {"R$ #,##0.00", "-7.25", "-R$ 7,25"},
        {"0000", "42", "0042"},
        {"0000", "-7.5", "-0008"},
        {"0.0#", "2.5", "2,5"},
        {",0", "1999.5", "2.000"},
        {"###,###,###,##0.00", "922337203685477.5807", "922.337.203.685.477,58"},
    };
    for (const Row &r : rows) {
        const QString mask = QString::fromUtf8(r.mask);
        const Money value = money(r.value);
        const QString shown = QString::fromUtf8(r.shown);
        SCOPED_TRACE(std::string(r.mask) + " with " + r.value);
        EXPECT_EQ(formatNumber(mask, value), shown);
        EXPECT_EQ(formatValue(mask, QVariant::fromValue(value)), shown);
        EXPECT_EQ(CurrencyOrBlank(mask, value), value.isZero() ? QStringLiteral(" ") : shown);
        EXPECT_EQ(reportText(mask, value), shown);
        EXPECT_EQ(formulaText(mask, value), shown);
    }
}

// Amounts are formatted straight from their scaled integer (the books print hundreds of
// thousands of them); the text is the one the exact decimal gives, for every mask and amount:
// ties, carries into a new digit, values that round to zero, both signs, the extremes.
TEST(DisplayFormats, AnAmountShowsAsItsExactDecimal)
{
    const char *masks[] = {",0.00", "#,##0.00", "###,###,###,##0.00", "0.00", "0.##", "0.0#", "0", "0000", ",0",
                           "#", "#.##", "0.000", "0.0000", "0.00000", ",0.00;(,0.00)", "#,##0.00;-#,##0.00;zero",
                           "0.00;(0.00);\"-\"", "#,##0.00;;\"-\"", "R$ #,##0.00", "#,##0.00 \"kg\"", "\"x\";\"y\""};
    QList<int64_t> raws = {0, 1, 4, 5, 49, 50, 51, 99, 100, 4999, 5000, 5001, 9949, 9950, 9999, 10000, 99995000,
                           99994999, 123456789, 999999995000, std::numeric_limits<int64_t>::max(),
                           std::numeric_limits<int64_t>::min() + 1};
    for (int64_t r = 1; r < 3000000; r = r * 7 + 3)
        raws << r;
    for (const char *mask : masks)
        for (const int64_t raw : raws)
            for (const int64_t value : {raw, -raw}) {
                const Money m = Money::fromRaw(value);
                const QString text = QString::fromUtf8(mask);
                ASSERT_EQ(formatNumber(text, m), formatNumber(text, DecimalNumber::fromMoney(m)))
                    << mask << " with " << value;
            }
}

TEST(DisplayFormats, MasksGiveBrazilianSeparatorsWhateverTheLocale)
{
    const QLocale was;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const NumberCase cases[] = {
        {"###,##0.00", QVariant::fromValue(money("0.4")), "0,40"},
        {"###,##0.00", QVariant::fromValue(money("2.675")), "2,68"},
        {"0000", QVariant(qint64(123456)), "123456"},
        {"0", QVariant(7), "7"},
        {"#.##", QVariant(0.5), ",5"},
        {"#", QVariant(0.0), ""},
        {"0.00", QVariant(2.675), "2,68"},   // the double's 15 digits, not its binary expansion
        {"#,##0.00 \"kg\"", QVariant(1500.25), "1.500,25 kg"},
        {"#,##0.00;(#,##0.00);\"zero\"", QVariant(qint64(0)), "zero"},
        {"", QVariant(0.1), "0,1"},
        {"", QVariant::fromValue(money("-12.50")), "-12,5"},
        {"", QVariant(qint64(-3)), "-3"},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(formatValue(QString::fromLatin1(c.mask), c.value), QString::fromUtf8(c.expected))
            << c.mask << " " << c.value.toString().toStdString();
    QLocale::setDefault(was);
}

TEST(DisplayFormats, DatesWithPortugueseNames)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(formatDateTime(QStringLiteral("dd/mm/yyyy hh:mm:ss"), t), QStringLiteral("05/03/2024 14:07:09"));
    EXPECT_EQ(formatDateTime(QStringLiteral("d/m/yy h:nn"), t), QStringLiteral("5/3/24 14:07"));
    EXPECT_EQ(formatDateTime(QStringLiteral("mmmm/yyyy"), t), QStringLiteral("março/2024"));
    EXPECT_EQ(formatDateTime(QStringLiteral("dddd, dd 'de' mmm"), t), QStringLiteral("terça-feira, 05 de mar"));
    EXPECT_EQ(monthName(12), QStringLiteral("dezembro"));
    EXPECT_EQ(monthName(13), QString());
    EXPECT_EQ(formatValue(QString(), QDate(2024, 12, 31)), QStringLiteral("31/12/2024"));
    EXPECT_EQ(formatValue(QStringLiteral("###,##0.00"), QVariant()), QString());
    EXPECT_EQ(formatValue(QStringLiteral("###,##0.00"), QStringLiteral("texto")), QStringLiteral("texto"));
}

// What a person types, read by the module and by a field of each numeric kind; a text that is no
// number is refused everywhere (never read as zero).
TEST(DisplayFormats, TypedNumbersReadAlikeEverywhere)
{
    struct Row
    {
        const char *typed;
        const char *amount;   // nullptr: refused
    };
    const Row rows[] = {
        {"1.234,56", "1234.56"},
        {" 1234,56 ", "1234.56"},
        {"-7,25", "-7.25"},
        {"+7,25", "7.25"},
        {",5", "0.5"},
        {"12,", "12"},
        {"1234.56", "1234.56"},     // a keypad's point, no comma: the decimal point
        {"1.5", "1.5"},
        {"1.500", "1500"},          // a point before exactly three digits groups thousands
        {"100.000", "100000"},
        {"-1.000", "-1000"},
        {"1234.567", "1234.567"},   // four digits before it cannot be a group: the decimal point
        {"0.125", "0.125"},
        {"12.50", "12.5"},
        {"1.234.567", "1234567"},   // two points or more group thousands
        {"1.234.567,8", "1234567.8"},
        {"-0,00", "0"},
        {"1,23450", "1.2345"},      // zeros past the fourth decimal say nothing
        {"1,23456", nullptr},       // an amount has four decimals
        {"abc", nullptr},
        {"12a", nullptr},
        {"1.23,4", nullptr},        // thousands come in threes
        {"1.2.3", nullptr},
        {"12.345.67", nullptr},
        {"1,2,3", nullptr},
        {"1,2.3", nullptr},
        {"-", nullptr},
        {",", nullptr},
        {"1 234", nullptr},
    };
    MemoryDataSet fields;
    DataField &bcd = fields.addField(QStringLiteral("VALOR"), FieldType::Bcd);
    DataField &real = fields.addField(QStringLiteral("TAXA"), FieldType::Float);
    fields.open();
    fields.append();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        const QString typed = QString::fromUtf8(r.typed);
        Money m;
        EXPECT_EQ(parseAmount(typed, m), r.amount != nullptr);
        if (r.amount)
            EXPECT_EQ(m, money(r.amount));

        if (r.amount) {
            bcd.setAsString(typed);
            EXPECT_EQ(bcd.value().value<Money>(), money(r.amount));
            real.setAsString(typed);
            EXPECT_DOUBLE_EQ(real.value().toDouble(), QString::fromLatin1(r.amount).toDouble());
        } else {
            EXPECT_THROW(bcd.setAsString(typed), DataSetError);
            if (QString::fromUtf8(r.typed) != QLatin1String("1,23456"))
                EXPECT_THROW(real.setAsString(typed), DataSetError);
        }
    }
    // Whole numbers and dates.
    qint64 n = 0;
    EXPECT_TRUE(parseInteger(QStringLiteral(" -42 "), n));
    EXPECT_EQ(n, -42);
    for (const char *bad : {"4,2", "4.2", "abc", "", "-"})
        EXPECT_FALSE(parseInteger(QString::fromLatin1(bad), n)) << bad;
    QDate d;
    EXPECT_TRUE(parseDate(QStringLiteral("5/3/24"), d));
    EXPECT_EQ(d, QDate(2024, 3, 5));
    EXPECT_TRUE(parseDate(QStringLiteral("31/12/49"), d));
    EXPECT_EQ(d, QDate(2049, 12, 31));
    EXPECT_TRUE(parseDate(QStringLiteral("01/01/50"), d));
    EXPECT_EQ(d, QDate(1950, 1, 1));
    EXPECT_FALSE(parseDate(QStringLiteral("31/02/2024"), d));
    QDateTime dt;
    EXPECT_TRUE(parseDateTime(QStringLiteral("05/03/2024 14:07"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
}

// A new user typed "05112026" into a date and was refused without being told the form.
// A number the program sets as a text is read as the program writes numbers: its lone '.' is
// the decimal point, also before three digits, where a person's "1.500" is one thousand five hundred.
TEST(DisplayFormats, TextsTheProgramSetsKeepTheirDecimalPoint)
{
    const struct { const char *text; const char *plain; const char *typed; } rows[] = {
        {"1.500", "1.5", "1500"}, {"0.125", "0.125", "0.125"}, {"100.000", "100", "100000"}, {"12.5", "12.5", "12.5"},
        {"1.234,56", "1234.56", "1234.56"}};
    MemoryDataSet fields;
    DataField &bcd = fields.addField(QStringLiteral("VALOR"), FieldType::Bcd);
    fields.open();
    fields.append();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        Money m;
        ASSERT_TRUE(parsePlainAmount(QString::fromLatin1(r.text), m));
        EXPECT_EQ(m, Money::parse(QString::fromLatin1(r.plain)));
        bcd.setValue(QString::fromLatin1(r.text));   // set by the program
        EXPECT_EQ(bcd.asMoney(), Money::parse(QString::fromLatin1(r.plain)));
        bcd.setAsString(QString::fromLatin1(r.text));   // typed into the field
        EXPECT_EQ(bcd.asMoney(), Money::parse(QString::fromLatin1(r.typed)));
    }
}

TEST(DisplayFormats, DatesTypedWithoutSlashes)
{
    const struct { const char *typed; QDate date; } cases[] = {
        {"05112026", QDate(2026, 11, 5)}, {" 31122024 ", QDate(2024, 12, 31)}, {"051126", QDate(2026, 11, 5)},
        {"010150", QDate(1950, 1, 1)},    {"311249", QDate(2049, 12, 31)},
        {"31022024", QDate()},   // no such day
        {"13132026", QDate()},   {"5112026", QDate()},  {"0511202", QDate()},  {"051120261", QDate()},
        {"05-11-2026", QDate()}, {"0511", QDate()},
    };
    for (const auto &c : cases) {
        QDate d;
        EXPECT_EQ(parseDate(QString::fromLatin1(c.typed), d), c.date.isValid()) << c.typed;
        if (c.date.isValid())
            EXPECT_EQ(d, c.date) << c.typed;
    }
    // A refused date says the form it is read in.
    MemoryDataSet fields;
    DataField &date = fields.addField(QStringLiteral("LA_EMISSAO"), FieldType::Date);
    date.setDisplayLabel(QStringLiteral("Emissão"));
    fields.open();
    fields.append();
    date.setAsString(QStringLiteral("05112026"));
    EXPECT_EQ(date.value().toDate(), QDate(2026, 11, 5));
    try {
        date.setAsString(QStringLiteral("05132026"));
        FAIL();
    } catch (const DataSetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Valor inválido para o campo [Emissão]: \"05132026\" "
                                              "(informe a data como dd/mm/aaaa, ou ddmmaaaa)"));
    }
}

// The plain forms written digit by digit say exactly what Qt's own formatting says, at the
// edges of the calendar too.
TEST(DisplayFormats, PlainDateAndTimeTextsAreQtsOwn)
{
    const QDate dates[] = {QDate(2024, 3, 5), QDate(1, 1, 1), QDate(999, 12, 31), QDate(1900, 2, 28), QDate(9999, 12, 31),
                           QDate(10000, 1, 1), QDate(-44, 3, 15), QDate(2024, 2, 30), QDate()};
    const QTime times[] = {QTime(0, 0), QTime(23, 59, 59, 999), QTime(9, 5, 7, 1)};
    for (const QDate &d : dates) {
        EXPECT_EQ(display::dateText(d), d.toString(QStringLiteral("dd/MM/yyyy"))) << d.toString(Qt::ISODate).toStdString();
        for (const QTime &t : times) {
            const QDateTime dt(d, t);
            EXPECT_EQ(display::dateTimeText(dt), dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
                << dt.toString(Qt::ISODateWithMs).toStdString();
        }
    }
    EXPECT_EQ(display::dateText(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    EXPECT_EQ(display::dateTimeText(QDateTime()), QString());
}
