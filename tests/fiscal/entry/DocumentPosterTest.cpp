// The posting's rules that need no database: the accounting value of a line by its tax's flags,
// and how a file's party number is read.

#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/PersonLookup.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>
#include <tuple>

TEST(DocumentPoster, TheAccountingValueFollowsTheTaxFlags)
{
    struct Case { const char *flags; const char *icms, *ipi, *base, *tax, *exempt, *other, *value; };
    const Case cases[] = {
        {"1032", "17", "0", "100", "17", "5", "3", "105"},   // base counts, tax not, exempt counts, other not
        {"0333", "0", "8", "0", "8", "2", "1", "11"},        // an IPI line: its tax and the counted amounts
        // A base without tax (a rate of 0) is part of the document all the same: the one rule of
        // every line (fiscal::LineAccountingValue) counts it by its flag.
        {"3333", "0", "0", "100", "0", "0", "0", "100"},
    };
    for (const Case &c : cases) {
        entry::PostingLine l;
        l.flags = {QChar(c.flags[0]), QChar(c.flags[1]), QChar(c.flags[2]), QChar(c.flags[3])};
        l.icms = M(c.icms);
        l.ipi = M(c.ipi);
        l.base = M(c.base);
        l.valorImposto = M(c.tax);
        l.isentas = M(c.exempt);
        l.outras = M(c.other);
        EXPECT_EQ(entry::LineAccountingValue(l), M(c.value)) << c.flags;
    }
}

TEST(PersonLookup, APartyNumberIsACpfOnlyWhenItCannotBeACnpj)
{
    using entry::PartyNumber;
    for (const auto &[field, kind, digits] : {std::tuple{"00012345678909", PartyNumber::Cpf, "12345678909"},
                                              {"00000000000191", PartyNumber::Cnpj, "00000000000191"},
                                              {"11222333000181", PartyNumber::Cnpj, "11222333000181"},
                                              {"00000000000000", PartyNumber::Zero, "00000000000000"},
                                              {"1122233300018", PartyNumber::Invalid, "1122233300018"},
                                              // check digits that fail, and one repeated digit
                                              {"11222333000182", PartyNumber::Invalid, "11222333000182"},
                                              {"11111111111111", PartyNumber::Invalid, "11111111111111"}}) {
        const PartyNumber n = entry::PersonLookup::Classify(QString::fromLatin1(field));
        EXPECT_EQ(n.kind, kind) << field;
        EXPECT_EQ(n.digits, QString::fromLatin1(digits)) << field;
    }
}
