/*
 * Implements TApuracao's indexed reads of its three-element movement arrays, the reset of its
 * amounts and the storing of its result through the fiscal data module.
 */
#include "fiscal/assessment/AssessmentValue.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/routines/Errors.h"

namespace {

Money element(const TApuracao::Amounts &a, int movimento, const char *label)
{
    // Every indexed reader of the period shares this check, so any index outside 0..2 raises a
    // system error naming the caller's label instead of reading past the array.
    if (movimento < 0 || movimento > 2)
        RaiseSysError(QStringLiteral("limite de vetor da variável '%1' excedido !").arg(QString::fromUtf8(label)));
    return a[size_t(movimento)];
}

} // namespace

Money TApuracao::Valor_Contabil(int m) const { return element(Contabil, m, "Valor Kolvar"); }
Money TApuracao::Valor_Base(int m) const { return element(Base, m, "Valor Base"); }
Money TApuracao::Valor_Imposto(int m) const { return element(Imposto, m, "Valor Imposto"); }
Money TApuracao::Valor_Isentas(int m) const { return element(Isentas, m, "Valor Isentas"); }
Money TApuracao::Valor_Outras(int m) const { return element(Outras, m, "Valor Outras"); }
Money TApuracao::Valor_OutrosCreDeb(int m) const { return element(OutrosCreDeb, m, "Valor Outros Créditos/Débitos"); }
Money TApuracao::Valor_Estornos(int m) const { return element(Estornos, m, "Valor Estornos"); }

void TApuracao::ClearTotals()
{
    // The three balances and all seven arrays are zeroed together; clearing SaldoAtualizado marks
    // the totals as needing a reload.
    Valor = Valor_Sd_Anterior = Valor_Sd_Credor = Money();
    for (Amounts *a : {&Contabil, &Base, &Imposto, &Isentas, &Outras, &OutrosCreDeb, &Estornos})
        a->fill(Money());
    SaldoAtualizado = false;
}

// Whatever day `month` carries, the data module receives the first of that month, so the 15th and
// the 31st of one month pass the same date.
void TApuracao::Gravar(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month) const
{
    // The data module rounds value and balance to two decimals for the stored procedure.
    fiscal.Gravar_Apuracao(empresa, filial, Id_Imposto, QDate(month.year(), month.month(), 1), Periodo, Valor,
                           Valor_Sd_Credor);
}
