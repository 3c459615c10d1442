#include "framework/login/PasswordHash.h"

#include <gtest/gtest.h>

namespace {

// The hash's own tests hash at the program's cost (the tests' main takes the cheapest one).
struct ProgramCost
{
    ProgramCost() { PasswordHash::setCostForTests(PasswordHash::Cost::Interactive); }
    ~ProgramCost() { PasswordHash::setCostForTests(PasswordHash::Cost::Cheapest); }
};

// The memory (KiB), passes and lanes a hash string carries: "$argon2id$v=19$m=65536,t=2,p=1$...".
QString limitsOf(const QString &stored)
{
    return stored.section(QLatin1Char('$'), 3, 3);
}

} // namespace

TEST(PasswordHash, TheProgramHashesAtInteractiveCostAndTheTestsSeamOnlyLowersItForTests)
{
    {
        ProgramCost programCost;
        // libsodium's interactive limits: 64 MiB, 2 passes.
        EXPECT_EQ(limitsOf(PasswordHash::hash(QStringLiteral("abc"))), QStringLiteral("m=65536,t=2,p=1"));
    }
    EXPECT_EQ(PasswordHash::cost(), PasswordHash::Cost::Cheapest);
    const QString cheap = PasswordHash::hash(QStringLiteral("abc"));
    EXPECT_EQ(limitsOf(cheap), QStringLiteral("m=8,t=1,p=1"));
    // Either kind verifies at the cost it was made with.
    ProgramCost programCost;
    EXPECT_TRUE(PasswordHash::verify(cheap, QStringLiteral("abc")));
    EXPECT_FALSE(PasswordHash::verify(cheap, QStringLiteral("abd")));
}

TEST(PasswordHash, VerifiesOnlyTheSamePassword)
{
    ProgramCost programCost;
    const QString stored = PasswordHash::hash(QStringLiteral("Segredo-ção 1"));
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QLatin1String("Segredo")));

    struct Case { const char *typed; bool accepted; };
    const Case cases[] = {
        {"Segredo-ção 1", true},
        {"segredo-ção 1", false},   // case matters
        {"Segredo-cao 1", false},   // accents matter
        {"Segredo-ção 1 ", false},  // a trailing blank is part of the password
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasswordHash::verify(stored, QString::fromUtf8(c.typed)), c.accepted) << c.typed;
}

TEST(PasswordHash, SaltedSoEqualPasswordsGiveDifferentHashes)
{
    ProgramCost programCost;
    const QString a = PasswordHash::hash(QStringLiteral("abc"));
    const QString b = PasswordHash::hash(QStringLiteral("abc"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordHash::verify(a, QStringLiteral("abc")));
    EXPECT_TRUE(PasswordHash::verify(b, QStringLiteral("abc")));
}

TEST(PasswordHash, StoredValuesThatAreNotHashesNeverMatch)
{
    // An empty stored password, the unusable marker or text left in the clear must not let
    // anybody in, whatever is typed (an empty password included).
    const QString stored[] = {QString(), QString(""), PasswordHash::unusable(), QStringLiteral("abc"),
                              QStringLiteral("$argon2id$broken")};
    for (const QString &s : stored) {
        EXPECT_FALSE(PasswordHash::verify(s, QString())) << s.toStdString();
        EXPECT_FALSE(PasswordHash::verify(s, s)) << s.toStdString();
    }
}
