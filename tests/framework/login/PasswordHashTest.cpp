#include "framework/login/PasswordHash.h"

#include <gtest/gtest.h>

TEST(PasswordHash, VerifiesOnlyTheSamePassword)
{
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
