// The check an import makes before a document stays: the stated value against its lines, the
// branch's rule moving a difference into the first ICMS line's other value, refusals naming
// both amounts, and IPI counting for contributors only.

#include "fiscal/entry/ImportedDocumentCheck.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

namespace {

RegimeTax tax(const char *type, const char *codes)
{
    RegimeTax t;
    t.type = QString::fromLatin1(type);
    // Each of the first four characters of codes becomes one field, in the order base, imposto,
    // isentas, outras, so codes needs at least four characters.
    t.base = QString(QChar::fromLatin1(codes[0]));
    t.imposto = QString(QChar::fromLatin1(codes[1]));
    t.isentas = QString(QChar::fromLatin1(codes[2]));
    t.outras = QString(QChar::fromLatin1(codes[3]));
    return t;
}

} // namespace

TEST(ImportedDocumentCheck, TheStatedValueAgainstTheLinesUnderTheBranchsRule)
{
    struct Case
    {
        const char *name, *stated, *parameter, *contribuinte;
        bool ok;
        const char *outras;   // the ICMS line's other value afterwards
        const char *message;
    };
    // Both lines hold 100,00, so a non-contributor agrees at 100. A difference of 10 moves into
    // outras only under a rule, while 90 would need a negative outras and is refused.
    const Case cases[] = {
        {"agree", "100", "N", "N", true, "0", nullptr},
        {"IPI counts for a contributor", "110", "N", "S", true, "0", nullptr},
        {"the rule takes the difference", "110", "ES", "N", true, "10", nullptr},
        {"no rule for the kind", "110", "S", "N", false, "0",
         "Valor contábil do lançamento (110,00) diferente da soma dos itens (100,00)! Corrija o valor ou os itens."},
        {"the rule cannot go below zero", "90", "E", "N", false, "0",
         "Valor contábil do lançamento (90,00) diferente da soma dos itens (100,00)! Corrija o valor ou os itens."},
        {"a value in tenths of a cent is read to the cent", "100.004", "N", "N", true, "0", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt on every pass because SettleImported may change lines[0].outras, which each case
        // checks from zero.
        QVector<entry::CheckedLine> lines{{tax("02", "3033"), M("100"), M("18"), Money(), Money(), Money()},
                                           {tax("03", "0300"), M("100"), M("10"), Money(), Money(), Money()}};
        // The fourth argument, "E", is the kind the parameter is matched against: "ES" and "E" let
        // a difference move, "S" does not.
        const entry::SettleResult r = entry::SettleImported(lines, M(c.stated), QString::fromLatin1(c.parameter),
                                                            QStringLiteral("E"), QStringLiteral("02"),
                                                            QString::fromLatin1(c.contribuinte));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(lines[0].outras, M(c.outras));
        EXPECT_EQ(r.message, c.message ? QString::fromUtf8(c.message) : QString());
        if (c.ok)
            EXPECT_EQ(lines[0].contabil + (QLatin1String(c.contribuinte) == QLatin1String("S") ? lines[1].contabil : Money()),
                      M(c.stated).rounded(2));
    }
}
