// A formula of the size and style of a real ICMS assessment compiles once and runs many times,
// each run against other totals, and gives what the same rules give computed here in C++.
#include "tests/support/SourceTree.h"
#include "SampleLibrary.h"
#include "ScriptTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>

using scripttest::SampleApuracao;
using scripttest::SampleScreen;

namespace {

// Reads the real formula from the source tree as UTF-8. If the file cannot be opened it returns an
// empty string, so the line-count assertion in the test fails before anything is compiled.
QString formulaText()
{
    QFile f(SourcePath("/tests/framework/script/ApuraICMS.apu"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// One instalment of a fixed asset: 1/48 of its value, half away from zero to the cent.
Money ciapInstalment(Money value)
{
    // Dividing by 48 and by 100 in one step gives q in steps of 100 raw units; the final
    // multiplication by 100 puts it back in raw units with the last two digits zero. For example,
    // raw 100000: 100000 / 4800 is 20 remainder 4000, and 8000 >= 4800, so q = 21 and the result
    // is raw 2100. The 128-bit type keeps the negation of the most negative int64 in range.
    const __int128 den = 48 * 100;
    __int128 n = value.raw();
    const bool neg = n < 0;
    if (neg)
        n = -n;
    __int128 q = n / den;
    // Rounding is done on the magnitude and the sign is put back afterwards, so a negative value
    // rounds away from zero just as a positive one does.
    if ((n % den) * 2 >= den)
        ++q;
    return Money::fromRaw(static_cast<int64_t>(neg ? -q : q) * 100);
}

// Registers the sample library against the screen. ST comes first in the tax list and is already
// assessed, so the ICMS formula can read it.
class IcmsFormula : public ::testing::Test
{
protected:
    IcmsFormula()
    {
        scripttest::registerSampleLibrary(p.in, screen);
        icms.idImposto = 2;
        icms.nome = QStringLiteral("ICMS");
        icms.tipoImposto = QStringLiteral("02");
        st.idImposto = 1;
        st.nome = QStringLiteral("ICMS ST");
        st.tipoImposto = QStringLiteral("00");
        st.apurado = true;
        screen.current = &icms;
        screen.taxes = {&st, &icms};
    }

    // Each triple is entradas, saídas and a third zero slot, and the entrada base is half the
    // saída base. The saldo for type "02", movement 1 holds base, imposto, two zeros and contábil.
    void setTotals(Money impEntrada, Money impSaida, Money baseSaida)
    {
        icms.imposto = {impEntrada, impSaida, Money()};
        icms.base = {baseSaida.div(2), baseSaida, Money()};
        icms.contabil = {baseSaida, baseSaida, Money()};
        screen.saldos[{QStringLiteral("02"), 1}] = {baseSaida, impSaida, Money(), Money(), baseSaida};
    }

    scripttest::Probe p;
    SampleScreen screen;
    SampleApuracao icms, st;
};

} // namespace

TEST_F(IcmsFormula, CompilesOnceAndRunsManyTimes)
{
    const QString text = formulaText();
    ASSERT_GE(text.count(u'\n'), 200);
    // Compiled once only: every run below calls execute on the same compiled program.
    p.in.compile(text);

    // A fixed seed makes the 300 runs the same every time.
    std::mt19937_64 rng(20240301);
    auto amount = [&rng](int64_t maxUnits) {
        // Raw value uniform in [0, maxUnits * Scale), so amounts are never negative and the
        // negative-total error is not reached here.
        return Money::fromRaw(static_cast<int64_t>(rng() % static_cast<uint64_t>(maxUnits * Money::Scale)));
    };
    for (int run = 0; run < 300; ++run) {
        const Money impEntrada = amount(50000), impSaida = amount(60000), baseSaida = amount(400000);
        setTotals(impEntrada, impSaida, baseSaida);
        // Indexes 2 and 3 are counted below as debits, and 0 and 1 as credits.
        screen.ajustes = {amount(500), amount(500), amount(500), amount(500)};
        icms.sdAnterior = amount(3000);
        st.valor = amount(100);
        // Cleared each run because execute appends to these lists.
        screen.query.rows.clear();
        screen.creditos.clear();
        icms.gravado.clear();
        Money ciap;
        int counted = 0;
        const int rows = static_cast<int>(rng() % 5);
        for (int r = 0; r < rows; ++r) {
            const Money value = amount(90000);
            const int64_t number = 1 + static_cast<int64_t>(rng() % 60);
            screen.query.rows.push_back({{QStringLiteral("PI_VALOR"), script::Value::fromMoney(value)},
                                         {QStringLiteral("PI_NUMERO"), script::Value::fromInteger(number)}});
            // Only instalments numbered 1 to 48 count; rows numbered 49 to 60 add nothing to the
            // expected credit.
            if (number <= 48) {
                ciap += ciapInstalment(value);
                ++counted;
            }
        }

        p.in.execute();

        // The same assessment computed in C++: pay the difference if debits exceed credits,
        // otherwise carry it as a credit balance.
        const Money debitos = impSaida + screen.ajustes[2] + screen.ajustes[3];
        const Money creditos = impEntrada + screen.ajustes[1] + screen.ajustes[0] + ciap + icms.sdAnterior;
        const Money valor = debitos > creditos ? debitos - creditos : Money();
        const Money saldo = debitos > creditos ? Money() : creditos - debitos;
        ASSERT_EQ(icms.valor, valor) << "run " << run;
        ASSERT_EQ(icms.sdCredor, saldo) << "run " << run;
        // One Gravar per run, with both values stored rounded to cents.
        ASSERT_EQ(icms.gravado.size(), 1u);
        EXPECT_EQ(icms.gravado[0].first, valor.rounded(2));
        EXPECT_EQ(icms.gravado[0].second, saldo.rounded(2));
        if (ciap.isZero())
            EXPECT_TRUE(screen.creditos.isEmpty());
        else
            EXPECT_EQ(screen.creditos.join(u';').toStdString(),
                      QStringLiteral("02/0/1 tipo 0 slot 1 = %1 (CIAP - %2 parcela(s))")
                          .arg(ciap.toString(2))
                          .arg(counted)
                          .toStdString());
        // The last output is the summary, where the ST label is padded with dots to 24 characters
        // and then followed by ": " and the value in Brazilian format.
        const QString resumo = p.out.back().stringValue();
        EXPECT_TRUE(resumo.contains(QStringLiteral("ST do mês").leftJustified(24, u'.') + QStringLiteral(": ") + st.valor.toBrString(2))) << resumo.toStdString();
    }
    // One query per run, so 300 runs give 300 SQL texts.
    EXPECT_EQ(screen.sql.size(), 300);
    EXPECT_EQ(screen.sql.first().toStdString(),
              "select pi_valor, pi_numero from parcela_imobilizado where id_empresa = 7 and id_filial = 12");
}

// Decendial period 3 of February 2024 runs from the 21st to the 29th because the year is a leap
// year.
TEST_F(IcmsFormula, DecendialPeriodOfALeapFebruary)
{
    screen.mes = 2;
    icms.tipoPeriodo = QStringLiteral("D");
    icms.periodo = QStringLiteral("3");
    setTotals(Money::fromInt(100), Money::fromInt(80), Money::fromInt(500));
    // Credits are 100 + 5.5 = 105.5 against 80 of debits.
    icms.sdAnterior = Money::parse(QStringLiteral("5.5"));
    const QString out = p.run(formulaText());
    ASSERT_TRUE(out.startsWith(QStringLiteral("String "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Período 21/02/2024 a 29/02/2024: 0,00"))) << out.toStdString();
    // 80 of debits against 105.50 of credits: nothing to pay, 25.50 carried.
    EXPECT_EQ(icms.valor, Money());
    EXPECT_EQ(icms.sdCredor, Money::parse(QStringLiteral("25.5")));
    EXPECT_TRUE(out.contains(QStringLiteral("Média diária............: 0,00")));
}

// An output tax of -3 makes the formula raise its own error at 77:5. Nothing is recorded, so
// gravado stays empty.
TEST_F(IcmsFormula, ANegativeTotalStopsWithTheFormulasMessage)
{
    setTotals(Money::fromInt(10), Money::fromInt(-3), Money::fromInt(50));
    EXPECT_EQ(p.run(formulaText()).toStdString(), "erro 77:5 Apuração do ICMS: Imposto das saídas negativo (-3,00)");
    EXPECT_TRUE(icms.gravado.empty());
}
