// The tax-type codes and the accounting value's flag test have one home
// (fiscal/core/datamodule/AccountingValue.*): no other fiscal source compares a tax type with a
// bare code, hand-writes the "counts on the entries / in the assessment" test of IM_BASE ...
// IM_OUTRAS, or makes its SQL add an accounting value from those flags. The stored procedures
// under database/ keep their own copy of the test and are not scanned.

#include "tests/support/SourceTree.h"
#include "tests/support/QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace accountingscan {

const QString ScanRoot = SourcePath();

struct Rule
{
    char id;   // 'a' tax type against a literal, 'b' hand-written flag test, 'c' flags in SQL
    QRegularExpression re;
};

// A tax-type code written out: "02", u"02", QLatin1String("02"), QStringLiteral("02").
const QString TypeCode = QStringLiteral(R"~((?:(?:QLatin1String|QStringLiteral|QString)\(\s*)?u?"(?:0\d|1[0-7]|99)"\s*\)?)~");
// What holds a tax's type: the tax register's IM_TIPO read straight, or a variable of a tax.
const QString TaxTypeValue = QStringLiteral(
    R"~((?:\b(?:imTipo|taxType\w*|tipoImposto|TipoImposto|Tipo_Imposto)\b|\b(?:tax|t)(?:->|\.)type\b|)~"
    R"~((?<![\w.>])(?:(?:t|l|tax)(?:\.|->))?tipo\b|(?:IM_TIPO|ImTipo)\b[^;=!<>]*?\.toString\(\)(?:\.trimmed\(\))?))~");
// A flag of the amounts (IM_BASE ...), or one of its characters.
const QString Flag = QStringLiteral(R"~(\b(?:\w+(?:\.|->))*(?:flag\w*|base|imposto|isentas|outras)\b(?:\.at\(0\)|\[0\])?)~");

QString digit(char d)
{
    return QStringLiteral(R"~((?:(?:u|QLatin1Char\(|QChar\(|QLatin1String\(|QStringLiteral\()?\s*['"]%1['"]\s*\)?))~")
        .arg(QLatin1Char(d));
}

// One flag tested against both codes of a pair joined by ||, by == or by startsWith.
QString flagPair(char first, char second)
{
    return QStringLiteral(R"~((%1)\s*(?:==\s*%2|\.startsWith\(\s*%2\s*\))\s*\|\|\s*\1\s*(?:==\s*%3|\.startsWith\(\s*%3\s*\)))~")
        .arg(Flag, digit(first), digit(second));
}

const std::vector<Rule> &rules()
{
    static const std::vector<Rule> r{
        {'a', QRegularExpression(TaxTypeValue + R"~(\s*(?:==|!=)\s*)~" + TypeCode)},
        {'a', QRegularExpression(TypeCode + R"~(\s*(?:==|!=)\s*)~" + TaxTypeValue)},
        {'a', QRegularExpression(R"~(\b(?:GetImpostoByTipo|TaxIdByType|TaxOfType|RegimeHasType)\(\s*)~" + TypeCode)},
        {'a', QRegularExpression(R"~(\bIsTaxType\([^;]*?,\s*)~" + TypeCode + R"~(\s*\))~")},
        {'b', QRegularExpression(flagPair('1', '3'))},
        {'b', QRegularExpression(flagPair('2', '3'))},
        {'c', QRegularExpression(R"~(\bim_(?:base|imposto|isentas|outras)\s*(?:in\s*\(\s*'[0-3]'|=\s*'[0-3]'))~",
                                 QRegularExpression::CaseInsensitiveOption)},
    };
    return r;
}

// "rule line: text" for each finding in one file's text.
QStringList scan(const QString &text)
{
    QStringList found;
    for (const Rule &rule : rules()) {
        for (auto it = rule.re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int line = int(text.left(m.capturedStart()).count(u'\n')) + 1;
            found << QStringLiteral("(%1) %2: %3").arg(QLatin1Char(rule.id)).arg(line).arg(m.captured().simplified());
        }
    }
    return found;
}

} // namespace accountingscan

TEST(AccountingValueScan, ThePatternsCatchTheOldSitesAndPassTheirLookAlikes)
{
    // Lines the fiscal sources held before the names and the home; then codes that are not tax
    // types or flags (records, fiscal classes, CFOP digits, periods, register kinds).
    struct Case { const char *text; const char *rule; };
    const Case cases[] = {
        {R"~(if (tax == entryTaxes.cend() || (tax->type != QLatin1String("02") && tax->type != QLatin1String("00"))))~", "a"},
        {R"~(const bool is07 = classe == u"07", icms = imTipo == u"02";)~", "a"},
        {R"~(if (g.imTipo != u"03" || cfops.contains(g.cfop)))~", "a"},
        {R"~(if (q.value(col(C::ImTipo)).toString() == u"02") {)~", "a"},
        {R"~(if (lines.value(QStringLiteral("IM_TIPO")).toString().trimmed() == QLatin1String("06")))~", "a"},
        {R"~(if (taxType == QLatin1String("07")))~", "a"},
        {R"~(return IsDarf(type) && (taxTypeCode == QLatin1String("08") || taxTypeCode == QLatin1String("09")))~", "a"},
        {R"~(: t.tipo == QLatin1String("12") ? "OR_VAL_PIS")~", "a"},
        {R"~(if (l.tipo != QLatin1String("02")))~", "a"},
        {R"~(if (tipo == QLatin1String("06") || tipo == QLatin1String("15")))~", "a"},
        {R"~(IcmsTaxId = Env.fiscal ? Env.fiscal->GetImpostoByTipo(QStringLiteral("02")) : 0;)~", "a"},
        {R"~(in.regimeHasSimbahia = m_refs.RegimeHasType(QStringLiteral("10"));)~", "a"},
        {R"~(if (fiscal::IsTaxType(type, QStringLiteral("03"))))~", "a"},
        {R"~(return flag.startsWith(QLatin1Char('1')) || flag.startsWith(QLatin1Char('3'));)~", "b"},
        {R"~(outrasCount = tax->outras.startsWith(QLatin1Char('1')) || tax->outras.startsWith(QLatin1Char('3'));)~", "b"},
        {R"~(static bool Counts(QChar flag) { return flag == u'1' || flag == u'3'; })~", "b"},
        {R"~(return flag == QLatin1String("2") || flag == QLatin1String("3");)~", "b"},
        {R"~(if (flags.isentas.at(0) == u'1' ||
                 flags.isentas.at(0) == u'3'))~", "b"},
        {R"~("iif(t.im_base in ('2', '3'), coalesce(i.it_valor_base, 0), 0) + ")~", "c"},
        {R"~("   + IIF(T.IM_OUTRAS IN ('2', '3'), COALESCE(I.IT_VALOR_OUTRAS, 0), 0)")~", "c"},
        {R"~(" where im_isentas = '1' or im_isentas = '3'")~", "c"},

        {R"~(if (imTipo == fiscal::taxtype::Icms && lineInvoices))~", ""},
        {R"~(if (fiscal::IsTaxType(type, fiscal::taxtype::Ipi)))~", ""},
        {R"~(if (type == u"51"))~", ""},
        {R"~(if (d.tipo == QLatin1String("10")) {)~", ""},
        {R"~(const bool is07 = classe == u"07";)~", ""},
        {R"~(if (c != QLatin1String("01") && c != QLatin1String("04")))~", ""},
        {R"~(return kind == QLatin1String("03") || kind == QLatin1String("05");)~", ""},
        {R"~(return book == QLatin1String("03") || book == QLatin1String("04");)~", ""},
        {R"~(return (month == 3 && periodDigit == u'1') || (month == 6 && periodDigit == u'2') || (month == 9 && periodDigit == u'3'))~", ""},
        {R"~(if (c == u'1' || c == u'2' || c == u'3'))~", ""},
        {R"~(if (r.cod123 == QLatin1String("2") || r.cod123 == QLatin1String("3")))~", ""},
        {R"~(if (it.situacao == QLatin1String("2") || it.situacao == QLatin1String("3")))~", ""},
        {R"~(return fiscal::FlagCountsOnEntries(tax->outras);)~", ""},
        {R"~(" where id_empresa = :e and re_tipo in ('0', '1') and re_cgc is not null")~", ""},
        {R"~("select it_valor_contabil from item_lancamento where im_tipo = :tipo")~", ""},
    };
    for (const Case &c : cases) {
        const QStringList found = accountingscan::scan(QString::fromUtf8(c.text));
        QString rulesFound;
        for (const QString &f : found)
            if (!rulesFound.contains(f.at(1)))
                rulesFound += f.at(1);
        EXPECT_EQ(rulesFound, QString::fromLatin1(c.rule)) << c.text;
    }
}

TEST(AccountingValueScan, TheFiscalSourcesLeaveTaxTypesAndFlagsToTheirHome)
{
    const QString home = accountingscan::ScanRoot + QStringLiteral("/fiscal/core/datamodule/AccountingValue.");
    QStringList found;
    int files = 0;
    const QStringList sources{QStringLiteral("*.cpp"), QStringLiteral("*.h")};
    for (QDirIterator it(accountingscan::ScanRoot + QStringLiteral("/fiscal"), sources, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.startsWith(home))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const QString &finding : accountingscan::scan(QString::fromUtf8(f.readAll())))
            found << path.mid(accountingscan::ScanRoot.size() + 1) + QStringLiteral(" ") + finding;
    }
    EXPECT_GT(files, 100);   // the tree was found
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
