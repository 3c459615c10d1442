#pragma once
// Identifiers with valid check digits for fixtures and benchmarks, so that every file they write
// can be checked field by field by the same rules the authorities' validators apply:
//
//   ValidCpf(123)            -> a CPF whose first nine digits are 000000123 (never equal digits)
//   ValidCnpj(11222333)      -> a head office's CNPJ of that root ("0001" order)
//   ValidCnpj(11222333, 2)   -> the root's second establishment
//   ValidIe("BA", 5)         -> a state registration of Bahia, different for each seed
//   ValidIe("BA", 5, 9)      -> one of nine digits (Bahia has numbers of eight and of nine)
//
// The check digits are found by trying every pair against the system's own checks
// (RegistrationChecks.h), which the published examples test apart; a request no pair satisfies
// raises std::logic_error.

#include "framework/routines/RegistrationChecks.h"

#include <QHash>
#include <QString>
#include <cstring>
#include <stdexcept>

namespace valid_ids_detail {

// The first digits of the number with each pair of digits at positions a and b, until `ok`.
template <typename Check>
QString withCheckDigits(QString digits, int a, int b, Check ok)
{
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) {
            digits[a] = QChar(u'0' + x);
            digits[b] = QChar(u'0' + y);
            if (ok(digits))
                return digits;
        }
    throw std::logic_error("no check digits make the number valid: " + digits.toStdString());
}

// The seed's digits written over the number from position `from`, right to left, `count` of them.
inline QString stamped(QString digits, qint64 seed, int from, int count)
{
    for (int i = 0; i < count; ++i, seed /= 10)
        digits[from + count - 1 - i] = QChar(u'0' + int(seed % 10));
    return digits;
}

} // namespace valid_ids_detail

inline QString ValidCpf(qint64 base)
{
    // A base of equal digits ("111111111") gives no valid CPF; the next seed's does.
    const QString digits = QString::number(base % 1000000000).rightJustified(9, u'0') + QStringLiteral("00");
    try {
        return valid_ids_detail::withCheckDigits(digits, 9, 10, [](const QString &s) { return ValidaCPF(s); });
    } catch (const std::logic_error &) {
        return ValidCpf(base + 1);
    }
}

inline QString ValidCnpj(qint64 root, int order = 1)
{
    // Every root and order has its pair of check digits; only equal digits are refused.
    const QString digits = QString::number(root % 100000000).rightJustified(8, u'0')
        + QString::number(order % 10000).rightJustified(4, u'0') + QStringLiteral("00");
    try {
        return valid_ids_detail::withCheckDigits(digits, 12, 13, [](const QString &s) { return ValidaCNPJ(s); });
    } catch (const std::logic_error &) {
        return ValidCnpj(root + 1, order);
    }
}

// A valid registration of the state, made from a published example of the state's format: the
// seed's digits replace some of its middle digits and the check digits are found again.
inline QString ValidIe(const char *state, qint64 seed, int length = 0)
{
    struct Shape
    {
        const char *example;   // digits only
        int seedFrom, seedDigits, checkA, checkB;
    };
    static const QHash<QString, Shape> shapes = {
        {"AC", {"0100482300112", 4, 5, 11, 12}}, {"AL", {"240000048", 3, 4, 7, 8}},
        {"AP", {"030123459", 3, 4, 7, 8}},       {"AM", {"123123127", 2, 5, 7, 8}},
        {"BA", {"12345663", 2, 4, 6, 7}},        {"CE", {"060000015", 2, 5, 7, 8}},
        {"DF", {"0730000100109", 4, 6, 11, 12}}, {"ES", {"999999990", 2, 5, 7, 8}},
        {"GO", {"109876547", 3, 4, 7, 8}},       {"MA", {"120000385", 3, 4, 7, 8}},
        {"MT", {"00130000019", 4, 5, 9, 10}},    {"MS", {"283123125", 2, 5, 7, 8}},
        {"MG", {"0623079040081", 3, 6, 11, 12}}, {"PA", {"159999995", 2, 5, 7, 8}},
        {"PB", {"060000015", 2, 5, 7, 8}},       {"PR", {"1234567850", 2, 6, 8, 9}},
        {"PE", {"032141840", 2, 5, 7, 8}},       {"PI", {"012345679", 2, 5, 7, 8}},
        {"RJ", {"99999993", 2, 4, 6, 7}},        {"RN", {"200400401", 3, 4, 7, 8}},
        {"RS", {"2243658792", 3, 5, 8, 9}},      {"RO", {"00000000625213", 6, 6, 12, 13}},
        {"RR", {"240082668", 3, 4, 7, 8}},       {"SC", {"251040852", 2, 5, 7, 8}},
        {"SP", {"110042490114", 2, 6, 8, 11}},   {"SE", {"271234563", 2, 5, 7, 8}},
        {"TO", {"010227830", 3, 4, 7, 8}},       {"BA9", {"123456748", 2, 5, 7, 8}},
    };
    // The state's shape, or its shape of the length asked for.
    auto it = shapes.constFind(QString::fromLatin1(state) + QString::number(length));
    if (it == shapes.constEnd())
        it = shapes.constFind(QString::fromLatin1(state));
    if (it == shapes.constEnd() || (length && int(std::strlen(it->example)) != length))
        throw std::logic_error(std::string("no state registration shape for ") + state);
    const QString uf = QString::fromLatin1(state);
    // A seed whose digits break a state's range (Goiás, Amapá) takes the next one's.
    for (int tries = 0; tries < 100; ++tries, ++seed) {
        const QString digits = valid_ids_detail::stamped(QString::fromLatin1(it->example), seed, it->seedFrom,
                                                         it->seedDigits);
        try {
            return valid_ids_detail::withCheckDigits(digits, it->checkA, it->checkB,
                                                     [&](const QString &s) { return ValidaInscricaoEstadual(uf, s); });
        } catch (const std::logic_error &) {
        }
    }
    throw std::logic_error(std::string("no valid state registration near the seed for ") + state);
}
