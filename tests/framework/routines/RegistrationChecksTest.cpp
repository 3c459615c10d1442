#include "framework/routines/TextRoutines.h"
#include "framework/routines/RegistrationChecks.h"
#include "tests/support/ValidIdentifiers.h"

#include <QSet>
#include <gtest/gtest.h>

// CPF and CNPJ: the Receita Federal's public check-digit rule, as the system applies it.
TEST(RegistrationChecks, Cpf)
{
    struct Row { QString text; bool valid; };
    const Row rows[] = {
        {"52998224725", true},
        {"00000000000", false},       // eleven equal digits: their check digits match, but the
        {"11111111111", false},       // Receita issues no such number and refuses it
        {"99999999999", false},
        {"52998224724", false},       // second check digit wrong
        {"52998224715", false},       // first check digit wrong
        {"529982247250", false},      // a twelfth character
        {"529.982.247-25", false},    // formatted: strip it with OnlyDigits first
        {"5299822472", false},
        {"", false},
        {"5299822472a", false},
        {"a2998224725", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ValidaCPF(r.text), r.valid) << r.text.toStdString();
    EXPECT_TRUE(ValidaCPF(OnlyDigits("529.982.247-25")));
}

TEST(RegistrationChecks, Cnpj)
{
    struct Row { QString text; bool valid; };
    const Row rows[] = {
        {"11222333000181", true},
        {"00000000000000", false},     // equal digits, as for the CPF (abroad: IsAbroadZeroCnpj)
        {"11111111111111", false},
        {"11222333000180", false},
        {"11222333000191", false},
        {"1122233300018", false},      // fewer than 14 characters
        {"112223330001810", false},
        {"11.222.333/0001-81", false},
        {"", false},
        {"1122233300018X", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ValidaCNPJ(r.text), r.valid) << r.text.toStdString();
    EXPECT_TRUE(ValidaCNPJ(OnlyDigits("11.222.333/0001-81")));
}

// Fourteen zeros pass for a party abroad only, on the one path kept for it.
TEST(RegistrationChecks, TheZerosOfAPartyAbroad)
{
    struct Row { const char *cnpj, *state; bool abroad, party; };
    const Row rows[] = {
        {"00000000000000", "EX", true, true},
        {"00.000.000/0000-00", "ex", true, true},
        {"00000000000000", "BA", false, false},
        {"00000000000000", "", false, false},
        {"0000000000000", "EX", false, false},      // thirteen zeros
        {"11222333000181", "EX", false, true},      // a real CNPJ is valid abroad as anywhere
        {"11222333000181", "SP", false, true},
        {"11111111111111", "EX", false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(IsAbroadZeroCnpj(r.cnpj, r.state), r.abroad) << r.cnpj << " " << r.state;
        EXPECT_EQ(ValidaCNPJDaParte(r.cnpj, r.state), r.party) << r.cnpj << " " << r.state;
    }
}

namespace {

// Where each valid number comes from. The state pages of the SINTEGRA roteiro de crítica
// print a worked example (or the rule's own mask) for most states; a few give only the rule,
// and their rows come from the public test data of an independent validator.
#define SINTEGRA(uf) "SINTEGRA, roteiro de crítica, sintegra.gov.br/Cad_Estados/cad_" uf ".html"
const char *const kSefazBA = "SEFAZ-BA, cálculo dos dígitos verificadores, "
                             "sefaz.ba.gov.br/contribuinte/informacoes_fiscais/doc_fiscal/calculodv.htm";
const char *const kSefaPR = "SEFA-PR, cálculo do dígito verificador, fazenda.pr.gov.br/Pagina/calculo-digito-verificador";
const char *const kGoRoteiro = "SEFAZ-GO, roteiro de crítica (2012): faixa 10103105 a 10119997 "
                               "com resto 1 dá dígito 1; a inscrição 11094402 aceita 0 ou 1";
const char *const kMtPortaria = "SEFAZ-MT, Portaria 59/2025 art. 8º §1º: 9 dígitos (o exemplo do "
                                "SINTEGRA sem os dois zeros à esquerda)";
const char *const kSefazAL = "SEFAZ-AL, roteiro de crítica, sefaz.al.gov.br/sintegra/cad_AL.asp: 24, seis "
                             "dígitos e o dígito verificador, sem o tipo de empresa";
const char *const kAcbr = "Projeto ACBr, testes públicos do validador de IE (implementação independente)";

struct IeRow
{
    const char *state;
    const char *registration;
    const char *source;
};

const IeRow kValid[] = {
    {"AC", "01.004.823/001-12", SINTEGRA("AC")},
    {"AL", "24000004-8", SINTEGRA("AL")},
    // The third digit is no longer a kind of company: SEFAZ-AL's roteiro (sefaz.al.gov.br/sintegra/
    // cad_AL.asp) dropped it, as reported in gammasoft/ie issue #4 and martinusso/docsbr.net issue #24.
    {"AL", "24.103.644-5", kSefazAL},
    {"AL", "24.105.106-1", kSefazAL},
    {"AP", "03.012.345-9", SINTEGRA("AP")},            // first range: p = 5, d = 0
    {"AP", "030170011", kAcbr},                        // second range: p = 9, d = 1 (11 gives 1)
    {"AP", "030190225", kAcbr},                        // last number of the second range
    {"AP", "030190231", kAcbr},                        // third range: p = 0, d = 0
    {"AM", "12.312.312-7", kAcbr},
    {"BA", "123456-63", SINTEGRA("BA")},               // 8 digits, first digit 1: modulus 10
    {"BA", "612345-57", SINTEGRA("BA")},               // 8 digits, first digit 6: modulus 11
    {"BA", "1234567-48", kSefazBA},                    // 9 digits, second digit 2: modulus 10
    {"BA", "1623456-51", kSefazBA},                    // 9 digits, second digit 6: modulus 11
    {"CE", "06000001-5", SINTEGRA("CE")},
    {"DF", "073.00001.001-09", SINTEGRA("DF")},
    {"ES", "99999999-0", SINTEGRA("ES")},
    {"GO", "10.987.654-7", SINTEGRA("GO")},
    {"GO", "10.103.105-1", kGoRoteiro},                // first number of the range, remainder 1
    {"GO", "11.094.402-0", kGoRoteiro},
    {"GO", "11.094.402-1", kGoRoteiro},
    {"MA", "12000038-5", SINTEGRA("MA")},
    {"MT", "0013000001-9", SINTEGRA("MT")},
    {"MT", "130000019", kMtPortaria},
    {"MS", "28.312.312-5", kAcbr},
    {"MG", "062.307.904/0081", SINTEGRA("MG")},
    {"PA", "15-999999-5", SINTEGRA("PA")},
    {"PA", "75-000002-3", SINTEGRA("PA")},             // the 75 series (2024)
    {"PB", "06000001-5", SINTEGRA("PB")},
    {"PB", "16000001-7", kAcbr},
    {"PR", "123.45678-50", kSefaPR},
    {"PE", "0321418-40", SINTEGRA("PE")},              // e-Fisco, 9 digits
    {"PE", "18.1.001.0000004-9", SINTEGRA("PE")},      // the older 14-digit number
    {"PI", "01234567-9", SINTEGRA("PI")},
    {"RJ", "99.999.99-3", SINTEGRA("RJ")},
    {"RJ", "12.123.12-4", kAcbr},
    {"RN", "20.040.040-1", SINTEGRA("RN")},            // 9 digits
    {"RN", "20.0.040.040-0", SINTEGRA("RN")},          // 10 digits
    {"RS", "224/3658792", SINTEGRA("RS")},
    {"RO", "101.62521-3", SINTEGRA("RO")},             // before August 2000
    {"RO", "0000000062521-3", SINTEGRA("RO")},         // 14 digits
    {"RR", "24008266-8", SINTEGRA("RR")},
    {"RR", "24006628-1", SINTEGRA("RR")},
    {"RR", "24001755-6", SINTEGRA("RR")},
    {"RR", "24003429-0", SINTEGRA("RR")},
    {"RR", "24001360-3", SINTEGRA("RR")},
    {"RR", "24006153-6", SINTEGRA("RR")},
    {"RR", "24007356-2", SINTEGRA("RR")},
    {"RR", "24005467-4", SINTEGRA("RR")},
    {"RR", "24004145-5", SINTEGRA("RR")},
    {"RR", "24001340-7", SINTEGRA("RR")},
    {"SC", "251.040.852", SINTEGRA("SC")},
    {"SP", "110.042.490.114", SINTEGRA("SP")},
    {"SP", "P-01100424.3/002", SINTEGRA("SP")},        // rural producer
    {"SE", "27123456-3", SINTEGRA("SE")},
    {"TO", "29.01.022783-6", SINTEGRA("TO")},          // older 11-digit form
    {"TO", "01.022.783-0", kAcbr},                     // 9-digit form
};

// Each valid number with its last (or, where there are two, its first) check digit changed.
QString changeDigit(const QString &text, int fromEnd)
{
    QString s = text;
    int seen = 0;
    for (int i = s.size() - 1; i >= 0; --i) {
        if (!s[i].isDigit())
            continue;
        if (seen++ == fromEnd) {
            s[i] = QChar(u'0' + (s[i].unicode() - u'0' + 1) % 10);
            break;
        }
    }
    return s;
}

} // namespace

TEST(RegistrationChecks, StateRegistrationPublishedExamplesAreValid)
{
    QSet<QString> states;
    for (const IeRow &r : kValid) {
        states.insert(r.state);
        EXPECT_TRUE(ValidaInscricaoEstadual(r.state, r.registration))
            << r.state << " " << r.registration << " — " << r.source;
    }
    EXPECT_EQ(states.size(), 27);
}

TEST(RegistrationChecks, StateRegistrationWithAChangedCheckDigitIsRefused)
{
    for (const IeRow &r : kValid) {
        const QString reg = QString::fromUtf8(r.registration);
        // The rural number ends in 000, not in a check digit; 11094402 takes either digit.
        if (reg.startsWith(u'P') || reg.startsWith(QLatin1String("11.094.402")))
            continue;
        const QString bad = changeDigit(reg, 0);
        EXPECT_FALSE(ValidaInscricaoEstadual(r.state, bad)) << r.state << " " << bad.toStdString();
    }
    EXPECT_FALSE(ValidaInscricaoEstadual("GO", "11.094.402-2"));
    // Second check digit (the one that is not last) of the states that have two.
    const IeRow twoDigits[] = {{"AC", "01.004.823/001-12", ""}, {"BA", "123456-63", ""},
                               {"BA", "1623456-51", ""}, {"DF", "073.00001.001-09", ""},
                               {"MG", "062.307.904/0081", ""}, {"PR", "123.45678-50", ""},
                               {"PE", "0321418-40", ""}, {"SP", "110.042.490.114", ""}};
    for (const IeRow &r : twoDigits) {
        const QString bad = changeDigit(QString::fromUtf8(r.registration), r.state == QLatin1String("SP") ? 3 : 1);
        EXPECT_FALSE(ValidaInscricaoEstadual(r.state, bad)) << r.state << " " << bad.toStdString();
    }
    // São Paulo rural producer with a wrong check digit.
    EXPECT_FALSE(ValidaInscricaoEstadual("SP", "P-01100424.4/002"));
}

TEST(RegistrationChecks, StateRegistrationFormatRules)
{
    struct Row { const char *state, *registration; bool valid; const char *why; };
    const Row rows[] = {
        // Check digits right, but the number breaks its state's format.
        {"AL", "241000041", true, "the third digit is free (it once named the kind of company)"},
        {"AL", "251036445", false, "AL starts with 24"},
        {"AL", "24103644", false, "AL has 9 digits"},
        {"AL", "241036446", false, "check digit wrong"},
        {"TO", "29.04.022783-6", false, "digits 3-4 must be 01, 02, 03 or 99"},
        {"TO", "29.99.022783-6", true, "99: old register"},
        {"GO", "12.987.654-2", false, "12 is not a Goiás prefix"},
        {"GO", "10.103.105-0", false, "inside the range a remainder of 1 gives 1"},
        {"SP", "P-11100424.4/002", false, "a rural number starts P0"},
        {"SP", "X-01100424.3/002", false, "only P is allowed"},
        {"RJ", "099999993", false, "RJ has 8 digits"},
        {"MG", "0623079040081", true, "unformatted"},
        {"mg", " 062.307.904/0081 ", true, "state in lower case, blanks around"},
        {"MG", "062.307.904/0081x", false, "a stray letter"},
        {"MG", "062,307,904/0081", false, "commas are not separators"},
        {"XX", "0623079040081", false, "no such state"},
        {"", "0623079040081", false, "no state (municipality not found)"},
        {"MG", "", false, "empty"},
        {"MG", "./-", false, "only separators"},
        {"SP", "ISENTO", true, "exempt"},
        {"BA", "isento", true, "exempt, any case"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ValidaInscricaoEstadual(r.state, r.registration), r.valid)
            << r.state << " " << r.registration << ": " << r.why;
}

// The files write a registration without its separators: a 16-character typed MG number fits the
// 14 characters of a SINTEGRA field.
TEST(RegistrationChecks, StateRegistrationAsTheFilesWriteIt)
{
    const std::pair<const char *, const char *> rows[] = {
        {"062.307.904/0081", "0623079040081"}, {" 123456-63 ", "12345663"}, {"p-01100424.3/002", "P011004243002"},
        {"isento", "ISENTO"}, {"", ""}};
    for (const auto &[typed, written] : rows)
        EXPECT_EQ(InscricaoEstadualSemFormato(typed), QString::fromLatin1(written)) << typed;
}

// The fixtures' and benchmarks' identifiers (tests/support/ValidIdentifiers.h) pass the checks
// and differ from seed to seed, in every state.
TEST(RegistrationChecks, FixtureIdentifiersAreValidAndDistinct)
{
    const char *const states[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                                  "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
    for (const char *uf : states) {
        QSet<QString> seen;
        for (int seed = 1; seed <= 30; ++seed) {
            const QString ie = ValidIe(uf, seed);
            EXPECT_TRUE(ValidaInscricaoEstadual(uf, ie)) << uf << " " << ie.toStdString();
            seen.insert(ie);
        }
        EXPECT_GE(seen.size(), 25) << uf;
    }
    for (int seed = 1; seed <= 30; ++seed) {
        EXPECT_EQ(ValidIe("BA", seed, 9).size(), 9);
        EXPECT_TRUE(ValidaInscricaoEstadual("BA", ValidIe("BA", seed, 9)));
    }
    QSet<QString> cpfs, cnpjs;
    for (int seed = 0; seed < 200; ++seed) {
        cpfs.insert(ValidCpf(seed * 1111111));
        cnpjs.insert(ValidCnpj(seed * 111111, 1 + seed % 3));
    }
    for (const QString &c : cpfs)
        EXPECT_TRUE(ValidaCPF(c)) << c.toStdString();
    for (const QString &c : cnpjs)
        EXPECT_TRUE(ValidaCNPJ(c)) << c.toStdString();
    EXPECT_EQ(cpfs.size(), 200);
    EXPECT_EQ(cnpjs.size(), 200);
}
