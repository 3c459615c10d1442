#pragma once
// TApuracao: one tax in one assessment period of a month, as the assessment shows it and as a
// formula sees it (`Apuracao`): the tax and period, the stored result and balances, and the totals
// of the period by movement (entries, exits, services). The formula sets `Valor` and
// `Valor_Sd_Credor` and stores them with `Gravar`.

#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <array>

class TsysDataModules_Fiscal;

namespace assessment {
struct AssessmentTax;
}

class TApuracao
{
public:
    using Amounts = std::array<Money, 3>;   // by movement: 0 entries, 1 exits, 2 services

    int Id_Imposto = 0;
    QString Nome_Imposto;
    QChar Tipo_Periodo;      // 'D', 'Q', 'M', 'T'
    QString Tipo_Imposto;    // "02" ...
    QChar Periodo;           // '1'..'4'
    QDate Vigora;
    Money Valor;
    Money Valor_Sd_Anterior;
    Money Valor_Sd_Credor;
    QString Formula;
    bool SaldoAtualizado = false;
    assessment::AssessmentTax *Tax = nullptr;   // the tax the period belongs to
    int Id_Tabela = 0;
    int Id_Tabela2 = 0;
    int Id_Tabela_Fator = 0;

    Amounts Contabil{}, Base{}, Imposto{}, Isentas{}, Outras{};
    Amounts OutrosCreDeb{};   // 0 other credits, 1 other debits, 2 always zero
    Amounts Estornos{};       // 0 debit reversals, 1 credit reversals, 2 always zero

    // The array element of a movement; an index outside 0..2 raises the array's message
    // ("limite de vetor da variável 'Valor Base' excedido !").
    Money Valor_Contabil(int movimento) const;
    Money Valor_Base(int movimento) const;
    Money Valor_Imposto(int movimento) const;
    Money Valor_Isentas(int movimento) const;
    Money Valor_Outras(int movimento) const;
    Money Valor_OutrosCreDeb(int movimento) const;
    Money Valor_Estornos(int movimento) const;

    // Every amount back to zero, the totals not loaded.
    void ClearTotals();

    // Stores Valor and Valor_Sd_Credor of this tax and period for the month (its first day) of
    // the company and branch, rounded to two decimals on the way; the object keeps its four.
    void Gravar(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month) const;
};
