#pragma once
// A small formula library in the shapes the assessment registers: a table of constants, a value
// object class with read-write amounts and indexed methods, a query class, functions that hand
// back further results, a named object `self` that is also the default instance. The data are
// in memory; the tests check what the formulas did to them.

#include "framework/script/Interpreter.h"

#include <QHash>
#include <QStringList>
#include <array>
#include <map>
#include <stdexcept>
#include <vector>

namespace scripttest {

struct SampleApuracao
{
    int idImposto = 0;
    QString nome;
    QString tipoImposto;
    QString tipoPeriodo = QStringLiteral("M");
    QString periodo = QStringLiteral("1");
    QDate vigora{2020, 1, 1};
    Money valor, sdAnterior, sdCredor;
    bool saldoAtualizado = true;
    bool apurado = false;
    std::array<Money, 3> contabil{}, base{}, imposto{}, isentas{}, outras{}, outrosCreDeb{}, estornos{};
    // What Gravar stored: value and balance, rounded to cents on the way.
    std::vector<std::pair<Money, Money>> gravado;
};

struct SampleQuery
{
    std::vector<QHash<QString, script::Value>> rows;
    size_t pos = 0;
};

struct SampleScreen
{
    QString caption = QStringLiteral("Apuração de Impostos");
    int mes = 3;
    SampleApuracao *current = nullptr;
    std::vector<SampleApuracao *> taxes; // the month's taxes in run order
    // Totals by (tax type, movement): base, tax, exempt, other, accounting value.
    std::map<std::pair<QString, int>, std::array<Money, 5>> saldos;
    SampleQuery query;
    QStringList sql;        // statements ExecSQL received
    QStringList creditos;   // Gravar_CreDeb calls, as text
    QStringList argsSeen;   // arguments of SaldoApurado, as read by position
    // Debit reversals, other credits, other debits, credit reversals of the current period.
    std::array<Money, 4> ajustes{};
};

inline void registerSampleLibrary(script::Interpreter &in, SampleScreen &screen)
{
    using script::Call;
    using script::ResultKind;
    using script::Value;

    const auto str = [](const char *s) { return Value::fromString(QString::fromUtf8(s)); };
    in.registerConstant(QStringLiteral("True"), Value::fromInteger(1));
    in.registerConstant(QStringLiteral("False"), Value::fromInteger(0));
    const char *months[] = {"mesJaneiro", "mesFevereiro", "mesMarco", "mesAbril", "mesMaio", "mesJunho",
                            "mesJulho", "mesAgosto", "mesSetembro", "mesOutubro", "mesNovembro", "mesDezembro"};
    for (int m = 0; m < 12; ++m)
        in.registerConstant(QString::fromLatin1(months[m]), Value::fromInteger(m + 1));
    in.registerConstant(QStringLiteral("tipoSUBST"), str("00"));
    in.registerConstant(QStringLiteral("tipoDIF_ALIQ"), str("01"));
    in.registerConstant(QStringLiteral("tipoICMS"), str("02"));
    in.registerConstant(QStringLiteral("tipoIPI"), str("03"));
    in.registerConstant(QStringLiteral("mvEntrada"), Value::fromInteger(0));
    in.registerConstant(QStringLiteral("mvSaida"), Value::fromInteger(1));
    in.registerConstant(QStringLiteral("mvServico"), Value::fromInteger(2));
    in.registerConstant(QStringLiteral("perPrimeiro"), str("1"));
    in.registerConstant(QStringLiteral("perSegundo"), str("2"));
    in.registerConstant(QStringLiteral("perTerceiro"), str("3"));
    in.registerConstant(QStringLiteral("impDecendial"), str("D"));
    in.registerConstant(QStringLiteral("impMensal"), str("M"));
    in.registerConstant(QStringLiteral("impQuinzenal"), str("Q"));
    in.registerConstant(QStringLiteral("cf_COMPRA_VENDA"), str("00"));
    in.registerConstant(QStringLiteral("dcOutrosCreditos"), Value::fromInteger(0));
    in.registerConstant(QStringLiteral("dcEstornoDebitos"), Value::fromInteger(1));
    in.registerConstant(QStringLiteral("dcOutrosDebitos"), Value::fromInteger(2));
    in.registerConstant(QStringLiteral("orPrimeiro"), Value::fromInteger(1));
    in.registerConstant(QStringLiteral("Id_Empresa"), Value::fromInteger(7));
    in.registerConstant(QStringLiteral("Id_Filial"), Value::fromInteger(12));
    in.registerConstant(QStringLiteral("Ano"), Value::fromInteger(2024));

    auto &apu = in.registerClass<SampleApuracao>(QStringLiteral("TApuracao"));
    using A = SampleApuracao;
    apu.addProperty<A>(QStringLiteral("Id_Imposto"), [](A &a) { return Value::fromInteger(a.idImposto); });
    apu.addProperty<A>(QStringLiteral("Nome_Imposto"), [](A &a) { return Value::fromString(a.nome); });
    apu.addProperty<A>(QStringLiteral("Tipo_Imposto"), [](A &a) { return Value::fromString(a.tipoImposto); });
    apu.addProperty<A>(QStringLiteral("Tipo_Periodo"), [](A &a) { return Value::fromString(a.tipoPeriodo); });
    apu.addProperty<A>(QStringLiteral("Periodo"), [](A &a) { return Value::fromString(a.periodo); });
    apu.addProperty<A>(QStringLiteral("Vigora"), [](A &a) { return Value::fromDate(a.vigora); });
    apu.addProperty<A>(QStringLiteral("SaldoAtualizado"), [](A &a) { return Value::fromBoolean(a.saldoAtualizado); });
    apu.addProperty<A>(QStringLiteral("Valor_Sd_Anterior"), [](A &a) { return Value::fromMoney(a.sdAnterior); });
    apu.addProperty<A>(
        QStringLiteral("Valor"), [](A &a) { return Value::fromMoney(a.valor); },
        [](A &a, const Value &v) { a.valor = v.toMoney(); });
    apu.addProperty<A>(
        QStringLiteral("Valor_Sd_Credor"), [](A &a) { return Value::fromMoney(a.sdCredor); },
        [](A &a, const Value &v) { a.sdCredor = v.toMoney(); });
    const std::vector<std::pair<const char *, const char *>> arrays = {
        {"Valor_Contabil", "Valor Kolvar"}, {"Valor_Base", "Valor Base"}, {"Valor_Imposto", "Valor Imposto"},
        {"Valor_Isentas", "Valor Isentas"}, {"Valor_Outras", "Valor Outras"},
        {"Valor_OutrosCreDeb", "Valor Outros Créditos/Débitos"}, {"Valor_Estornos", "Valor Estornos"}};
    for (size_t k = 0; k < arrays.size(); ++k) {
        const QString label = QString::fromUtf8(arrays[k].second);
        apu.addMethod(QString::fromLatin1(arrays[k].first), 1, ResultKind::Float, [k, label](Call &c) {
            A &a = c.self<A>();
            const std::array<Money, 3> *all[] = {&a.contabil, &a.base, &a.imposto, &a.isentas,
                                                 &a.outras, &a.outrosCreDeb, &a.estornos};
            const int64_t i = c.integer(0);
            if (i < 0 || i > 2)
                throw std::runtime_error(
                    QStringLiteral("limite de vetor da variável '%1' excedido !").arg(label).toStdString());
            c.setResult(Value::fromMoney((*all[k])[static_cast<size_t>(i)]));
        });
    }
    apu.addMethod(QStringLiteral("Gravar"), 0, ResultKind::None, [](Call &c) {
        A &a = c.self<A>();
        a.gravado.emplace_back(a.valor.rounded(2), a.sdCredor.rounded(2));
        a.apurado = true;
    });

    auto &qry = in.registerClass<SampleQuery>(QStringLiteral("TQuery"));
    using Q = SampleQuery;
    qry.addMethod(QStringLiteral("GetValue"), 1, ResultKind::Any, [](Call &c) {
        Q &q = c.self<Q>();
        if (q.pos >= q.rows.size())
            throw std::runtime_error("Registro inexistente");
        c.setResult(q.rows[q.pos].value(c.text(0).toUpper()));
    });
    qry.addMethod(QStringLiteral("First"), 0, ResultKind::None, [](Call &c) { c.self<Q>().pos = 0; });
    qry.addMethod(QStringLiteral("Next"), 0, ResultKind::None, [](Call &c) {
        Q &q = c.self<Q>();
        if (q.pos < q.rows.size())
            ++q.pos;
    });
    qry.addMethod(QStringLiteral("Eof"), 0, ResultKind::Integer, [](Call &c) {
        Q &q = c.self<Q>();
        c.setResult(Value::fromInteger(q.pos >= q.rows.size() ? 1 : 0));
    });

    in.registerFunction(QStringLiteral("Apuracao"), 0, apu,
                        [&screen, &apu](Call &c) { c.setResult(apu.wrap(screen.current)); });
    in.registerFunction(QStringLiteral("Mes"), 0, ResultKind::Integer,
                        [&screen](Call &c) { c.setResult(Value::fromInteger(screen.mes)); });
    in.registerFunction(QStringLiteral("Imposto_Apurado"), 3, apu, [&screen, &apu](Call &c) {
        const QString tipo = c.text(0);
        const int64_t codigo = c.integer(1);
        const QString periodo = c.text(2);
        for (A *t : screen.taxes) {
            if ((t->tipoImposto == tipo || t->idImposto == codigo) && t->periodo == periodo.left(1)) {
                if (!t->apurado)
                    throw std::runtime_error(
                        QStringLiteral("O Imposto [%1] deve ser apurado antes deste !").arg(t->nome).toStdString());
                c.setResult(apu.wrap(t));
                return;
            }
        }
        throw std::runtime_error(QStringLiteral("O Imposto do tipo [%1], com o código [%2] para o período [%3] não foi "
                                                "encontrado na lista de impostos do mês !")
                                     .arg(tipo)
                                     .arg(codigo)
                                     .arg(periodo.left(1))
                                     .toStdString());
    });
    // Value the base, then tax, exempt, other, accounting value.
    in.registerFunction(
        QStringLiteral("SaldoApurado"), 7, ResultKind::Float,
        [&screen](Call &c) {
            screen.argsSeen = {QString::number(c.integer(0)), QString::number(c.integer(1)), c.text(2),
                               QString::number(c.integer(3)), QString::number(c.integer(4)),
                               c.date(5).toString(Qt::ISODate), c.boolean(6) ? QStringLiteral("S") : QStringLiteral("N")};
            const auto s = screen.saldos[{c.text(2), static_cast<int>(c.integer(4))}];
            c.setResult(Value::fromMoney(s[0]));
            for (int i = 1; i < 5; ++i)
                c.addResult(Value::fromMoney(s[i]));
        },
        4);
    // Value the base deduction, then the value deduction.
    in.registerFunction(
        QStringLiteral("Abatimento"), 5, ResultKind::Float,
        [](Call &c) {
            c.integer(0);
            c.setResult(Value::fromMoney(Money::parse(QStringLiteral("100.00"))));
            c.addResult(Value::fromMoney(Money::parse(QStringLiteral("12.34"))));
        },
        1);
    in.registerFunction(
        QStringLiteral("Total_OutrosCreDeb"), 1, ResultKind::Float,
        [&screen](Call &c) {
            c.date(0);
            c.setResult(Value::fromMoney(screen.ajustes[0]));
            for (int i = 1; i < 4; ++i)
                c.addResult(Value::fromMoney(screen.ajustes[i]));
        },
        3);
    in.registerFunction(QStringLiteral("Gravar_CreDeb"), 7, ResultKind::None, [&screen](Call &c) {
        screen.creditos << QStringLiteral("%1/%2/%3 tipo %4 slot %5 = %6 (%7)")
                               .arg(c.text(0))
                               .arg(c.integer(1))
                               .arg(c.text(2))
                               .arg(c.integer(3))
                               .arg(c.integer(4))
                               .arg(c.money(5).toString(2), c.text(6));
    });
    in.registerFunction(QStringLiteral("ExecSQL"), 1, qry, [&screen, &qry](Call &c) {
        screen.sql << c.text(0);
        screen.query.pos = 0;
        c.setResult(qry.wrap(&screen.query));
    });
    // Registered with an integer result kind, and yet the value is fractional: passed as it is.
    in.registerFunction(QStringLiteral("MonthsBetween"), 2, ResultKind::Integer, [](Call &c) {
        QDate a = c.date(0), b = c.date(1);
        if (a > b)
            std::swap(a, b);
        int months = (b.year() - a.year()) * 12 + b.month() - a.month();
        QDate m = a.addMonths(months);
        if (m > b) {
            --months;
            m = a.addMonths(months);
        }
        const qint64 days = m.daysTo(b);
        const char *frac = days > 20 ? "1" : days >= 15 ? "0.75" : days >= 7 ? "0.5" : days >= 2 ? "0.25" : "0";
        c.setResult(Value::fromMoney(Money::fromInt(months) + Money::parse(QString::fromLatin1(frac))));
    });

    auto &dlg = in.registerClass<SampleScreen>(QStringLiteral("TDlgApuracao"));
    dlg.addProperty<SampleScreen>(QStringLiteral("Caption"), [](SampleScreen &s) { return Value::fromString(s.caption); });
    in.registerObject(QStringLiteral("self"), dlg.wrap(&screen));
    in.setDefaultInstance(dlg.wrap(&screen));
}

} // namespace scripttest
