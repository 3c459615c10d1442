#include "fiscal/books/AssessmentListings.h"

#include <algorithm>

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/books/BookNames.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"

namespace books {

const char *const kIcmsNormalMissing = "ICMS NORMAL não encontrado !";
const char *const kListingYearMissing = "Selecione o ano da listagem !";
const char *const kPurchaseClasses = "000102030405070810";

QString MonthYearText(const QDate &date)
{
    return MonthNames().value(date.month() - 1) + QLatin1Char('/') + QString::number(date.year());
}

QStringList ListingYears(int workingYear, int currentYear)
{
    QStringList years;
    for (int y = 1990; y <= std::max(workingYear, currentYear); ++y)
        years << QString::number(y);
    return years;
}

QString StoredPeriodCaption(QChar kind, QChar periodo, int month)
{
    return assessment::PeriodCaption(kind, periodo, month, true);
}

std::vector<OtherRevenueRow> BuildOtherRevenueRows(TsysDataModules_Fiscal &fiscal, db::Connection &conn,
                                                   int empresa, int filial, const QDate &inicio, const QDate &fim)
{
    const int icms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    db::Statement q(conn, QStringLiteral("select * from sp_list_outras_receitas(:pid_empresa, :pid_filial, :pinicio, :pfim)"));
    q.bind("pid_empresa", empresa);
    q.bind("pid_filial", filial);
    q.bind("pinicio", inicio);
    q.bind("pfim", fim);
    q.open();
    std::vector<OtherRevenueRow> rows;
    while (q.next()) {
        OtherRevenueRow r;
        r.empresa = q.value("RID_EMPRESA").toInt32();
        r.filial = q.value("RID_FILIAL").toInt32();
        r.exercicio = q.value("ROR_EXERCICIO").toDate();
        r.perMercadoria = q.value("ROR_PER_MERCADORIA").toMoney();
        r.perCombustivel = q.value("ROR_PER_COMBUSTIVEL").toMoney();
        r.perServico1 = q.value("ROR_PER_SERVICO1").toMoney();
        r.perServico2 = q.value("ROR_PER_SERVICO2").toMoney();
        r.valMercadoria = q.value("ROR_VAL_MERCADORIA").toMoney();
        r.valCombustivel = q.value("ROR_VAL_COMBUSTIVEL").toMoney();
        r.valServico1 = q.value("ROR_VAL_SERVICO1").toMoney();
        r.valServico2 = q.value("ROR_VAL_SERVICO2").toMoney();
        r.perOutrasReceitas = q.value("ROR_PER_OUTRAS_RECEITAS").toMoney();
        r.valOutrasReceitas = q.value("ROR_VAL_OUTRAS_RECEITAS").toMoney();
        r.valReceitaFinanceira = q.value("ROR_VAL_RECEITA_FINANCEIRA").toMoney();
        r.valDevolucaoVenda = q.value("ROR_VAL_DEVOLUCAO_VENDA").toMoney();
        r.valDevolucaoCompra = q.value("ROR_VAL_DEVOLUCAO_COMPRA").toMoney();
        rows.push_back(r);
    }
    q.close();
    for (OtherRevenueRow &r : rows) {
        const TsysDataModules_Fiscal::LucroAcumulado l = fiscal.Get_LucroAcumulado(empresa, filial, r.exercicio);
        r.lucro = l.lucro;
        r.receita = l.receita;
        r.irrf = l.irrf;
        r.acumulado = l.acumulado;
        if (icms <= 0)
            RaiseSysError(QString::fromUtf8(kIcmsNormalMissing));
        r.valorCompra = fiscal.Total_Acf(empresa, filial, icms, fiscal::mvEntrada, QString::fromLatin1(kPurchaseClasses),
                                         r.exercicio, fiscal::RegionsStateOtherAbroad, false, QLatin1Char('1'))
                            .contabil;
        r.mes = MonthYearText(r.exercicio);
    }
    return rows;
}

std::vector<AssessmentRow> BuildAssessmentRows(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int empresa,
                                               int filial, const QDate &inicio, const QDate &fim)
{
    db::Statement q(conn, QStringLiteral(
        "select a.id_imposto, i.im_descricao, a.ap_exercicio, a.ap_periodo, a.ap_tipo_periodo, a.ap_valor,"
        " a.ap_saldo, a.ap_dtapuracao from apuracao_imposto a"
        " inner join imposto i on (a.id_imposto = i.id_imposto)"
        " where a.id_empresa = :id_empresa and a.id_filial = :id_filial"
        " and a.ap_exercicio >= :dt_inicial and a.ap_exercicio <= :dt_final"
        " order by a.ap_exercicio, a.id_imposto, a.ap_periodo"));
    q.bind("id_empresa", empresa);
    q.bind("id_filial", filial);
    q.bind("dt_inicial", inicio);
    q.bind("dt_final", fim);
    q.open();
    std::vector<AssessmentRow> rows;
    while (q.next()) {
        AssessmentRow r;
        r.imposto = q.value(0).toInt32();
        r.descricao = q.value(1).toString();
        r.exercicio = q.value(2).toDate();
        r.periodo = q.value(3).toString().trimmed();
        const QString kind = q.value(4).toString().trimmed();
        r.valor = q.value(5).toMoney();
        r.saldo = q.value(6).toMoney();
        r.dtApuracao = q.isNull(7) ? QDateTime() : q.value(7).toDateTime();
        r.mes = MonthYearText(r.exercicio);
        r.periodoTexto = StoredPeriodCaption(kind.isEmpty() ? QLatin1Char('M') : kind.at(0),
                                             r.periodo.isEmpty() ? QLatin1Char('1') : r.periodo.at(0),
                                             r.exercicio.month());
        rows.push_back(r);
    }
    q.close();
    for (AssessmentRow &r : rows) {
        r.acumuladoCompra = fiscal.Get_SaldoFilial(empresa, filial, QStringLiteral("01"), r.exercicio).valor;
        r.acumuladoVenda = fiscal.Get_SaldoFilial(empresa, filial, QStringLiteral("02"), r.exercicio).valor;
        r.acumuladoSimples = fiscal.Get_SaldoFilial(empresa, filial, QStringLiteral("05"), r.exercicio).valor;
    }
    return rows;
}

int AnnualListingRegime(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year)
{
    return fiscal.Get_Filial(empresa, filial, QDate(year, 12, 1), QStringLiteral("ID_REGIME"), 0).toInt();
}

} // namespace books
