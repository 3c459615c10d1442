#include "framework/login/PasswordHash.h"

#include <QByteArray>
#include <atomic>
#include <sodium.h>

namespace {

// Wipes the UTF-8 copy of a password when it goes out of scope.
struct SecretBytes
{
    explicit SecretBytes(const QString &text) : bytes(text.toUtf8()) {}
    ~SecretBytes() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    QByteArray bytes;
};

const char ArgonPrefix[] = "$argon2id$";

std::atomic<PasswordHash::Cost> hashCost{PasswordHash::Cost::Interactive};

} // namespace

void PasswordHash::ensureSodium()
{
    // sodium_init is safe to call more than once; it returns 1 when already done.
    static const int state = sodium_init();
    if (state < 0)
        throw PasswordHashError("Não foi possível iniciar a biblioteca de criptografia (libsodium).");
}

QString PasswordHash::hash(const QString &password)
{
    ensureSodium();
    SecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES];
    const bool cheapest = hashCost.load() == Cost::Cheapest;
    if (crypto_pwhash_str_alg(out, secret.bytes.constData(),
                              static_cast<unsigned long long>(secret.bytes.size()),
                              cheapest ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              cheapest ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw PasswordHashError("Memória insuficiente para gerar o hash da senha.");
    return QString::fromLatin1(out);
}

void PasswordHash::setCostForTests(Cost cost)
{
    hashCost.store(cost);
}

PasswordHash::Cost PasswordHash::cost()
{
    return hashCost.load();
}

bool PasswordHash::isHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(ArgonPrefix))
        && stored.size() < int(crypto_pwhash_STRBYTES);
}

bool PasswordHash::verify(const QString &storedHash, const QString &password)
{
    if (!isHash(storedHash))
        return false;
    ensureSodium();
    const QByteArray stored = storedHash.toLatin1();   // NUL-terminated copy for libsodium
    SecretBytes secret(password);
    return crypto_pwhash_str_verify(stored.constData(), secret.bytes.constData(),
                                    static_cast<unsigned long long>(secret.bytes.size()))
        == 0;
}
