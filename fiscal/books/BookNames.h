#pragma once
// MonthNames, the accumulator kinds and the fiscal classes: the names that the books, the
// declarations, the reports and the assessment's formulas share.

#include "framework/mainwin/CompanySelection.h"

#include <QString>
#include <QStringList>

namespace books {

// "Janeiro" .. "Dezembro" (index 0 = January), Portuguese whatever the machine's locale: the
// names the company pick offers.
inline const QStringList &MonthNames()
{
    static const QStringList names = CompanySelection::MonthNames();
    return names;
}

// Kinds of the branch accumulators (SALDO_FILIAL.SD_TIPO), as the formulas name them.
inline const QString sdGrandeTotal = QStringLiteral("00");
inline const QString sdFatBrutEntrada = QStringLiteral("01");
inline const QString sdFatBrutSaida = QStringLiteral("02");
inline const QString sdSIMBAHIA = QStringLiteral("03");
inline const QString sdSIMBAHIA_Emprego = QStringLiteral("04");
inline const QString sdSIMPLES = QStringLiteral("05");
inline const QString sdFatBruto = QStringLiteral("06");

// Fiscal classes of the CFOPs (CF_CLASSE_FISCAL).
inline const QString cf_COMPRA_VENDA = QStringLiteral("00");
inline const QString cf_COMPRA_VENDA_IMOB = QStringLiteral("01");
inline const QString cf_AQUIS_MAT_USO_CONSUMO = QStringLiteral("02");
inline const QString cf_TRANSFERENCIA = QStringLiteral("03");
inline const QString cf_TRANSF_IMOB = QStringLiteral("04");
inline const QString cf_TRANSF_MAT_USO_CONSUMO = QStringLiteral("05");
inline const QString cf_DEVOLUCAO = QStringLiteral("06");
inline const QString cf_TRANSPORTE = QStringLiteral("07");
inline const QString cf_ENERGIA_ELETRICA = QStringLiteral("08");
inline const QString cf_COMUNICACAO = QStringLiteral("09");
inline const QString cf_ENTRADA_SAIDA_INSUMOS = QStringLiteral("10");
inline const QString cf_OUTROS = QStringLiteral("11");

// Book codes of the numbering register (LIVRO_FISCAL.LV_TIPO).
inline const QString BookEntradas = QStringLiteral("00");
inline const QString BookSaidas = QStringLiteral("01");
inline const QString BookServicos = QStringLiteral("02");
inline const QString BookIcms = QStringLiteral("03");
inline const QString BookIcmsSubst = QStringLiteral("04");
inline const QString BookIpi = QStringLiteral("05");
inline const QString BookEspecialCredito = QStringLiteral("06");

} // namespace books
