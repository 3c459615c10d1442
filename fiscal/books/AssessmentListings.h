#pragma once
// OtherRevenueRow, AssessmentRow, ListingYears ...: the rows of the listings of other revenues,
// of the stored assessment results and of the year month by month, built once before the
// template prints them.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class TsysDataModules_Fiscal;
namespace db { class Connection; }

namespace books {

extern const char *const kIcmsNormalMissing;   // "ICMS NORMAL não encontrado !"
extern const char *const kListingYearMissing;  // "Selecione o ano da listagem !"

// The fiscal classes whose purchases make the month's VALOR_COMPRA: every class but returns
// (06), communication (09) and others (11) and the classes after 10.
extern const char *const kPurchaseClasses;     // "000102030405070810"

// "Março/2024".
QString MonthYearText(const QDate &date);
// "1990" to the current year, or to the working year when it is ahead, oldest first.
QStringList ListingYears(int workingYear, int currentYear);
// The caption of a stored result's period: "Mensal", "2º Decendio", "1º Quinzena",
// "3º Trimestre"... by the period kind stored with it.
QString StoredPeriodCaption(QChar kind, QChar periodo, int month);

struct OtherRevenueRow
{
    int empresa = 0, filial = 0;
    QDate exercicio;
    Money perMercadoria, perCombustivel, perServico1, perServico2;
    Money valMercadoria, valCombustivel, valServico1, valServico2;
    Money perOutrasReceitas, valOutrasReceitas, valReceitaFinanceira, valDevolucaoVenda, valDevolucaoCompra;
    Money receita, lucro, acumulado, irrf;
    QString mes;
    Money valorCompra;
};

// One row per month of the range with other revenues stored. Raises SysError
// kIcmsNormalMissing when the branch's regime has no tax of type "02".
std::vector<OtherRevenueRow> BuildOtherRevenueRows(TsysDataModules_Fiscal &fiscal, db::Connection &conn,
                                                   int empresa, int filial, const QDate &inicio, const QDate &fim);

struct AssessmentRow
{
    QString mes;
    int imposto = 0;
    QString descricao;
    QDate exercicio;
    QString periodo;       // AP_PERIODO
    QString periodoTexto;  // PERIODO: the caption of the stored period kind and period
    Money valor, saldo;
    QDateTime dtApuracao;
    Money acumuladoCompra, acumuladoVenda, acumuladoSimples;
};

// One row per stored result of the range, in month order.
std::vector<AssessmentRow> BuildAssessmentRows(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int empresa,
                                               int filial, const QDate &inicio, const QDate &fim);

// The branch's regime in force on 1 December of the year (0 when none): the annual listing
// reads the taxes of the chosen year's regime.
int AnnualListingRegime(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year);

} // namespace books
