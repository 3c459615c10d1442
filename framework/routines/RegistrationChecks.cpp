#include "framework/routines/RegistrationChecks.h"

#include <QHash>

#include <functional>
#include <initializer_list>

namespace {

bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int digit(const QString &s, int i)
{
    return s[i].unicode() - '0';
}

// Sum of the first weights.size() digits of s, each times its weight, left to right.
int weighted(const QString &s, std::initializer_list<int> weights, int from = 0)
{
    int sum = 0, i = from;
    for (int w : weights)
        sum += digit(s, i++) * w;
    return sum;
}

// Sum of the first n digits with weights counted from the right: 2, 3, ... up to maxWeight,
// then again from `restart` (the usual modulus 11 weighting).
int weightedFromRight(const QString &s, int n, int maxWeight, int restart = 2)
{
    int sum = 0, w = 2;
    for (int i = n - 1; i >= 0; --i) {
        sum += digit(s, i) * w;
        w = w == maxWeight ? restart : w + 1;
    }
    return sum;
}

// The common rule: 11 - (sum mod 11), a result of 10 or 11 giving 0.
int mod11(int sum)
{
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

bool checkDigitIs(const QString &s, int i, int expected)
{
    return digit(s, i) == expected;
}

// Nine digits, the ninth the common modulus 11 digit of the first eight (weights 9..2).
bool nineDigitsMod11(const QString &s)
{
    return s.size() == 9 && checkDigitIs(s, 8, mod11(weightedFromRight(s, 8, 9)));
}

bool startsWithAny(const QString &s, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes)
        if (s.startsWith(QLatin1String(p)))
            return true;
    return false;
}

// Thirteen digits with two check digits, weights 2..9 from the right (AC and DF).
bool thirteenDigitsTwoChecks(const QString &s)
{
    return s.size() == 13 && checkDigitIs(s, 11, mod11(weightedFromRight(s, 11, 9)))
           && checkDigitIs(s, 12, mod11(weightedFromRight(s, 12, 9)));
}

bool checkAC(const QString &s)
{
    return s.startsWith(QLatin1String("01")) && thirteenDigitsTwoChecks(s);
}

bool checkAL(const QString &s)
{
    // Nine digits starting with 24. The third digit once named the kind of company (0, 3, 5, 7
    // or 8); SEFAZ-AL's own rule no longer has it, and registrations such as 24.103.644-5 are
    // issued today, so any third digit passes.
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")))
        return false;
    const int d = (weightedFromRight(s, 8, 9) * 10) % 11;
    return checkDigitIs(s, 8, d == 10 ? 0 : d);
}

bool checkAP(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("03")))
        return false;
    // The constants p and d depend on the range the number falls in.
    const int number = s.left(8).toInt();
    int p = 0, d = 0;
    if (number >= 3000001 && number <= 3017000) {
        p = 5;
    } else if (number >= 3017001 && number <= 3019022) {
        p = 9;
        d = 1;
    }
    int dv = 11 - (p + weightedFromRight(s, 8, 9)) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = d;
    return checkDigitIs(s, 8, dv);
}

bool checkAM(const QString &s)
{
    if (s.size() != 9)
        return false;
    const int sum = weightedFromRight(s, 8, 9);
    int dv = sum < 11 ? 11 - sum : mod11(sum);
    if (dv > 9)   // a sum of 0 or 1: no digit of its own, read as a remainder of 0 or 1
        dv = 0;
    return checkDigitIs(s, 8, dv);
}

bool checkBA(const QString &s)
{
    // 8 digits (older numbers) or 9: the base, then two check digits, the second computed
    // first. The first digit (8) or the second (9) chooses modulus 10 or 11.
    if (s.size() != 8 && s.size() != 9)
        return false;
    const int base = s.size() - 2;
    const QChar key = s[s.size() == 8 ? 0 : 1];
    const bool modulus10 = QStringLiteral("0123458").contains(key);
    auto dv = [&](int sum) {
        if (modulus10) {
            const int r = sum % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return mod11(sum);
    };
    const int second = dv(weightedFromRight(s, base, base + 1));
    const QString withSecond = s.left(base) + QChar(u'0' + second);
    const int first = dv(weightedFromRight(withSecond, base + 1, base + 2));
    return checkDigitIs(s, base, first) && checkDigitIs(s, base + 1, second);
}

bool checkDF(const QString &s)
{
    // 07 at first; 08 since the numbers starting with 07 ran out. Same rule for both.
    return startsWithAny(s, {"07", "08"}) && thirteenDigitsTwoChecks(s);
}

bool checkGO(const QString &s)
{
    if (s.size() != 9 || !startsWithAny(s, {"10", "11", "15", "20", "21", "22", "23", "24", "25",
                                            "26", "27", "28", "29"}))
        return false;
    const int number = s.left(8).toInt();
    // One registration was issued so that either digit is right.
    if (number == 11094402)
        return digit(s, 8) == 0 || digit(s, 8) == 1;
    const int r = weightedFromRight(s, 8, 9) % 11;
    int dv;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = number >= 10103105 && number <= 10119997 ? 1 : 0;
    else
        dv = 11 - r;
    return checkDigitIs(s, 8, dv);
}

bool checkMG(const QString &s)
{
    if (s.size() != 13)
        return false;
    // First digit: a zero after the 3-digit municipality code, the digits times 1, 2, 1, 2...
    // from the left, the digits of the products added up, and the distance to the next ten.
    const QString padded = s.left(3) + u'0' + s.mid(3, 8);
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        const int product = digit(padded, i) * (i % 2 == 0 ? 1 : 2);
        sum += product / 10 + product % 10;
    }
    const int first = (10 - sum % 10) % 10;
    // Second digit: the 11 digits and the first check digit, weights 2..11 from the right.
    const QString withFirst = s.left(11) + QChar(u'0' + first);
    const int second = mod11(weightedFromRight(withFirst, 12, 11));
    return checkDigitIs(s, 11, first) && checkDigitIs(s, 12, second);
}

bool checkMT(const QString &s)
{
    // 11 digits as the layout prints them, or 9 as the state now issues them (the two
    // leading zeros weigh nothing).
    if (s.size() != 9 && s.size() != 11)
        return false;
    const QString n = s.size() == 9 ? QStringLiteral("00") + s : s;
    return checkDigitIs(n, 10, mod11(weightedFromRight(n, 10, 9)));
}

bool checkPE(const QString &s)
{
    if (s.size() == 14) {
        // The old 14-digit number: weights 2..9 then 1..5 from the right; a result above 9
        // loses 10.
        int dv = 11 - weightedFromRight(s, 13, 9, 1) % 11;
        if (dv > 9)
            dv -= 10;
        return checkDigitIs(s, 13, dv);
    }
    if (s.size() != 9)
        return false;
    return checkDigitIs(s, 7, mod11(weightedFromRight(s, 7, 9)))
           && checkDigitIs(s, 8, mod11(weightedFromRight(s, 8, 9)));
}

bool checkPR(const QString &s)
{
    return s.size() == 10 && checkDigitIs(s, 8, mod11(weightedFromRight(s, 8, 7)))
           && checkDigitIs(s, 9, mod11(weightedFromRight(s, 9, 7)));
}

bool checkRJ(const QString &s)
{
    return s.size() == 8 && checkDigitIs(s, 7, mod11(weighted(s, {2, 7, 6, 5, 4, 3, 2})));
}

bool checkRN(const QString &s)
{
    // 9 digits, or 10 for the newer numbers; both begin with 20.
    if ((s.size() != 9 && s.size() != 10) || !s.startsWith(QLatin1String("20")))
        return false;
    const int n = s.size() - 1;
    const int d = (weightedFromRight(s, n, n + 1) * 10) % 11;
    return checkDigitIs(s, n, d == 10 ? 0 : d);
}

bool checkRO(const QString &s)
{
    int dv;
    if (s.size() == 9) {
        // Before August 2000: the municipality (3 digits) stays out of the sum.
        dv = 11 - weighted(s, {6, 5, 4, 3, 2}, 3) % 11;
    } else if (s.size() == 14) {
        dv = 11 - weightedFromRight(s, 13, 9) % 11;
    } else {
        return false;
    }
    if (dv >= 10)
        dv -= 10;
    return checkDigitIs(s, s.size() - 1, dv);
}

bool checkRR(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")))
        return false;
    return checkDigitIs(s, 8, weighted(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9);
}

bool checkRS(const QString &s)
{
    return s.size() == 10 && checkDigitIs(s, 9, mod11(weighted(s, {2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool checkSP(const QString &s)
{
    // The digit of a remainder of 10 is its rightmost one, 0.
    auto spDigit = [](int sum) { return sum % 11 % 10; };
    if (s.startsWith(u'P')) {
        // Rural producer: P, then 0MMMSSSS D 000 (only the first check digit).
        const QString n = s.mid(1);
        return n.size() == 12 && allDigits(n) && n[0] == u'0'
               && checkDigitIs(n, 8, spDigit(weighted(n, {1, 3, 4, 5, 6, 7, 8, 10})));
    }
    return s.size() == 12 && allDigits(s)
           && checkDigitIs(s, 8, spDigit(weighted(s, {1, 3, 4, 5, 6, 7, 8, 10})))
           && checkDigitIs(s, 11, spDigit(weighted(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool checkTO(const QString &s)
{
    if (s.size() == 9)
        return nineDigitsMod11(s);
    if (s.size() != 11)
        return false;
    // The older 11-digit form: digits 3 and 4 give the kind of company and stay out of the sum.
    const QString kind = s.mid(2, 2);
    if (kind != QLatin1String("01") && kind != QLatin1String("02") && kind != QLatin1String("03")
        && kind != QLatin1String("99"))
        return false;
    const QString base = s.left(2) + s.mid(4, 6);
    return checkDigitIs(s, 10, mod11(weightedFromRight(base, 8, 9)));
}

using Check = std::function<bool(const QString &)>;

const QHash<QString, Check> &checks()
{
    static const QHash<QString, Check> table = {
        {"AC", checkAC},
        {"AL", checkAL},
        {"AP", checkAP},
        {"AM", checkAM},
        {"BA", checkBA},
        {"CE", nineDigitsMod11},
        {"DF", checkDF},
        {"ES", nineDigitsMod11},
        {"GO", checkGO},
        {"MA", [](const QString &s) { return s.startsWith(QLatin1String("12")) && nineDigitsMod11(s); }},
        {"MG", checkMG},
        {"MS", [](const QString &s) { return startsWithAny(s, {"28", "50"}) && nineDigitsMod11(s); }},
        {"MT", checkMT},
        {"PA", [](const QString &s) {
             return startsWithAny(s, {"15", "75", "76", "77", "78", "79"}) && nineDigitsMod11(s);
         }},
        {"PB", nineDigitsMod11},
        {"PE", checkPE},
        {"PI", nineDigitsMod11},
        {"PR", checkPR},
        {"RJ", checkRJ},
        {"RN", checkRN},
        {"RO", checkRO},
        {"RR", checkRR},
        {"RS", checkRS},
        {"SC", nineDigitsMod11},
        {"SE", nineDigitsMod11},
        {"SP", checkSP},
        {"TO", checkTO},
    };
    return table;
}

// Every character the same (an empty text is not).
bool allSame(const QString &s)
{
    for (QChar c : s)
        if (c != s.front())
            return false;
    return !s.isEmpty();
}

// The text without the separators a typed registration may carry.
QString withoutSeparators(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c != u'.' && c != u'-' && c != u'/' && c != u' ')
            s += c;
    return s;
}

bool checkDigits(const QString &text, int baseLength, std::initializer_list<int> firstWeights,
                 std::initializer_list<int> secondWeights)
{
    if (text.size() != baseLength + 2 || !allDigits(text))
        return false;
    auto dv = [](int sum) {
        const int r = sum % 11;
        return r < 2 ? 0 : 11 - r;
    };
    const int first = dv(weighted(text, firstWeights));
    const int second = dv(weighted(text, secondWeights));
    return digit(text, baseLength) == first && digit(text, baseLength + 1) == second;
}

} // namespace

bool ValidaCPF(const QString &text)
{
    return !allSame(text)
        && checkDigits(text, 9, {10, 9, 8, 7, 6, 5, 4, 3, 2}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool ValidaCNPJ(const QString &text)
{
    return !allSame(text)
        && checkDigits(text, 12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool IsAbroadZeroCnpj(const QString &cnpj, const QString &state)
{
    return state.trimmed().compare(QLatin1String("EX"), Qt::CaseInsensitive) == 0
        && withoutSeparators(cnpj) == QLatin1String("00000000000000");
}

bool ValidaCNPJDaParte(const QString &cnpj, const QString &state)
{
    return ValidaCNPJ(cnpj) || IsAbroadZeroCnpj(cnpj, state);
}

QString InscricaoEstadualSemFormato(const QString &registration)
{
    return withoutSeparators(registration).toUpper();
}

bool ValidaInscricaoEstadual(const QString &state, const QString &registration)
{
    const auto it = checks().constFind(state.trimmed().toUpper());
    if (it == checks().constEnd())
        return false;
    const QString trimmed = registration.trimmed();
    if (trimmed.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0)
        return true;
    QString s = withoutSeparators(trimmed);
    for (int i = 0; i < s.size(); ++i) {
        // Only a São Paulo rural producer starts with a letter.
        if (i == 0 && (s[i] == u'P' || s[i] == u'p') && it.key() == QLatin1String("SP")) {
            s[i] = u'P';
            continue;
        }
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    }
    if (s.isEmpty())
        return false;
    return it.value()(s);
}
