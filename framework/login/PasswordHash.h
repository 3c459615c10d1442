#pragma once
// PasswordHash: user passwords are kept as Argon2id hash strings (libsodium), never as text giving
// the password back. A stored value that is not such a hash (empty, null, the unusable
// marker, an old scrambled password) never verifies.

#include <QString>
#include <stdexcept>

class PasswordHashError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PasswordHash
{
public:
    // The Argon2id hash string of the password (UTF-8 bytes), with libsodium's interactive
    // limits and a random salt: hashing the same password twice gives different strings.
    // Raises PasswordHashError when libsodium cannot start or runs out of memory.
    static QString hash(const QString &password);

    // Whether the password matches the stored hash string. False for anything that is not an
    // Argon2id hash, so an account with an empty or unusable password cannot be entered.
    static bool verify(const QString &storedHash, const QString &password);

    // Whether the stored value is an Argon2id hash string at all.
    static bool isHash(const QString &stored);

    // A stored value that no password matches (for accounts nobody may log in to until a
    // supervisor sets a password).
    static QString unusable() { return QStringLiteral("!"); }

    // The cost of the hashes hash() makes. The program always hashes at Interactive
    // (libsodium's interactive limits) and never calls this: it is the tests' seam, whose main
    // takes Cheapest (libsodium's minimum limits) so that the many tests that only need a
    // stored hash do not each pay the full cost; the hash's own tests put Interactive back.
    // verify() reads the limits from the stored string, so either kind verifies.
    enum class Cost { Interactive, Cheapest };
    static void setCostForTests(Cost cost);
    static Cost cost();

private:
    static void ensureSodium();
};
