#pragma once
// TRpt_SuperSimples, the Simples Nacional conference: the one record of the figures a month's
// Simples Nacional assessment rests on (GatherSimples: sales by substitution, services by ISS
// withholding, exempt amounts, gross revenue of the month and of the last twelve months,
// accumulated payroll, annex, the tax already assessed), printed by ConfSuperSimples.rtm.

#include "fiscal/books/BookBase.h"
#include "framework/routines/Money.h"

class MemoryDataSet;
class TsysDataModules_Fiscal;
namespace db { class Connection; }

namespace listings {

struct SimplesRecord
{
    Money totalVendas, totalServico;
    Money subIcms, subPis, subCofins, subIpi;
    Money totalIcms, totalPis, totalCofins, totalIpi;
    Money isentasIcms, isentasIss;
    QString anexo;
    Money receitaBruta12Meses, receitaBrutaMes;
    Money servicoRetido, servicoProprio;
    Money acumuladoFolha, valorSuperSimples;
    Money valorImobilizado, valorReceitaFinanceira;
};

// The record of the month that starts on monthStart for the company (every branch) and, where
// the figure is the branch's, the branch.
SimplesRecord GatherSimples(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int company, int branch,
                            const QDate &monthStart);

} // namespace listings

class TRpt_SuperSimples : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_SuperSimples(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_SuperSimples() override;

    MemoryDataSet *TableApuracao = nullptr;
    std::unique_ptr<report::DataSetPipeline> ppDBApuracao;
    std::unique_ptr<books::BookQuery> ppDBPercentuais;   // qryParametro
    report::Report *ppReport1 = nullptr;

    void def_cboMesChange();
    void PrepareReport() override;
};
