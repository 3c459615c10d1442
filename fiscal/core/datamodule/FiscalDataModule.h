#pragma once
// TsysDataModules_Fiscal, the fiscal data module: the regime's taxes in five memory tables,
// the cached look-ups of a branch, person, regime tax, branch parameters and fiscal printer,
// the month and period status of the assessment, tax balances and assessed totals, the
// adjustments, the accumulator totals by fiscal class and region, the branch accumulators,
// and the calls with which the assessment computes and stores a month.
//
// One global instance, sysDataModules_Fiscal, made by CreateFiscalModule after the first
// company choice. Every operation runs in the main transaction of the framework data module:
// it starts one only when none is open and then commits it when it succeeds and rolls it
// back when it fails (a failure never leaves half a change behind); inside a transaction a
// caller opened, it leaves the end to that caller.

#include "framework/dataset/CachedProcLookup.h"
#include "framework/db/ConflictRetry.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QStringList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>

class MemoryDataSet;
class SqlQuery;
class StoredProc;
class TsysControl;
class TsysDataModules;

namespace db {
class Connection;
}

class TsysDataModules_Fiscal : public QObject
{
    Q_OBJECT
public:
    // dataModules and control default to the global instances (sysDataModules, sysControl).
    explicit TsysDataModules_Fiscal(QObject *owner = nullptr, TsysDataModules *dataModules = nullptr,
                                    TsysControl *control = nullptr);
    ~TsysDataModules_Fiscal() override;

    // ----------------------------------------------------------- regime taxes
    // The regime's taxes, one row per tax with the sixteen fields of the tax register:
    // every tax, and those shown on purchases, sales, services rendered and services taken.
    MemoryDataSet *tbImposto;
    MemoryDataSet *tbImposto_Entrada;
    MemoryDataSet *tbImposto_Saida;
    MemoryDataSet *tbImposto_Servico;
    MemoryDataSet *tbImposto_Servico_Tomado;
    // "select * from imposto_regime where id_regime=:id_regime order by id_regime, ir_depende";
    // LoadRegimeTaxes with keepOpen leaves it open for the assessment screens to walk.
    SqlQuery *qryImposto_Regime;

    // Opens the five tables, empty.
    void DataModuleCreate();
    // Rebuilds the five tables from the regime's taxes in IR_DEPENDE order, each tax once
    // (at its first row). The tables change only when the whole reload succeeds: after a
    // failure they keep what they held.
    void LoadRegimeTaxes(int regime, bool keepOpen);
    // 0: forgets the branch, regime-tax and branch-parameter look-ups; 1: only the regime-tax
    // look-up; both then reload the tables for the current branch's regime. Other values do
    // nothing.
    void RefreshBranchData(int mode);
    // The output "R" + fieldName of sp_locate_imposto for the tax, or def (missing or null).
    QVariant Get_Imposto(int taxId, const QString &fieldName, const QVariant &def, bool force = false);
    // ID_IMPOSTO of the first tbImposto row of that type code; 0 when none.
    int GetImpostoByTipo(const QString &tipo) const;
    // The same within one of the five tables (the service taxes, for instance).
    int GetImpostoByTipo(const QString &tipo, const MemoryDataSet &table) const;

    // ------------------------------------------------------- cached look-ups
    // Each gives the output "R" + fieldName of its procedure, or def; the procedure runs
    // only when force is set or its key differs from its last run's.
    // Branch (SP_LOCATE_FILIAL, not the head office): keyed by company, branch and the
    // month of the date, since a branch's rows change from one month to another.
    QVariant Get_Filial(int empresa, int filial, const QDate &exercicio, const QString &fieldName,
                        const QVariant &def, bool force = false);
    QVariant Get_Representante(int empresa, int pessoa, const QString &fieldName, const QVariant &def,
                               bool force = false);
    QVariant Get_ImpostoRegime(int regime, int imposto, const QDate &exercicio, const QString &fieldName,
                               const QVariant &def, bool force = false);
    // The settings of every tax of the regime in force at the date (what Get_ImpostoRegime reads
    // of each), in one request; by tax.
    struct ImpostoRegime
    {
        QChar periodo;   // IR_PERIODO
        QDate vigora;    // IR_VIGORA
        int tabela = 0, tabela2 = 0, fator = 0, formula = 0;
    };
    QHash<int, ImpostoRegime> Get_ImpostosRegime(int regime, const QDate &exercicio);
    QVariant Get_ParametroFilial(int empresa, int filial, const QString &fieldName, const QVariant &def,
                                 bool force = false);
    QVariant Get_ECF(int empresa, int filial, int ecf, const QString &fieldName, const QVariant &def,
                     bool force = false);
    CachedProcLookup &lookupFilial() { return m_filial; }
    CachedProcLookup &lookupRepresentante() { return m_representante; }
    CachedProcLookup &lookupImpostoRegime() { return m_impostoRegime; }
    CachedProcLookup &lookupParametroFilial() { return m_parametroFilial; }
    CachedProcLookup &lookupEcf() { return m_ecf; }
    CachedProcLookup &lookupImposto() { return m_imposto; }

    // ----------------------------------------------------------------- status
    // Writes the month's status; any status but "2" also resets every later month of the
    // year to "0". The month and the later months change together or not at all.
    void Set_SituacaoApuracao(int empresa, int filial, const QDate &mes, QChar status);
    // "0" when none is stored.
    QChar Get_SituacaoApuracao(int empresa, int filial, const QDate &mes);
    void Set_SituacaoImposto(int empresa, int filial, int imposto, const QDate &mes, QChar periodo,
                             QChar status);
    QChar Get_SituacaoImposto(int empresa, int filial, int imposto, const QDate &mes, QChar periodo);

    // ------------------------------------------------------ balances and totals
    struct SaldoImposto { Money valor, saldoAnterior, saldo; };
    struct Totais
    {
        Money base, imposto, isentas, outras, contabil;
        Totais &operator+=(const Totais &o)
        {
            base += o.base;
            imposto += o.imposto;
            isentas += o.isentas;
            outras += o.outras;
            contabil += o.contabil;
            return *this;
        }
    };
    struct OutroDebCre { Money estornoDebito, outroCredito, outroDebito, estornoCredito; };
    struct Abatimento { Money base, valor; };
    struct LucroAcumulado { Money receita, lucro, acumulado, irrf; };
    struct FaixaTabela
    {
        bool found = false;
        Money percentual, valor, teto, irpj, csll, cofins, pis, inss, icms, ipi, iss;
    };

    // The stored result of a tax and period and the balance carried into it; tipoPeriodo is
    // the tax's period kind ("D", "Q", "M", "T").
    SaldoImposto Get_SaldoImposto(int empresa, int filial, int imposto, const QDate &exercicio,
                                  QChar tipoPeriodo, QChar periodo);
    // Totals of a tax over the period for a movement (fiscal::mvEntrada, mvSaida, mvServico),
    // summed over every branch of the company when filial is 0; accumulated from 1 January.
    Totais Get_SaldoApurado(int empresa, int filial, int imposto, const QDate &exercicio, QChar periodo,
                            int movimento, bool acumulado);
    OutroDebCre Get_TotalOutroDebCre(int empresa, int filial, int imposto, const QDate &exercicio,
                                     QChar periodo);
    // Many statuses in one request: each month's Get_SituacaoApuracao, then each tax period's
    // Get_SituacaoImposto, in the order given.
    struct PeriodoImposto { int imposto; QDate mes; QChar periodo; };
    QList<QChar> Get_Situacoes(int empresa, int filial, const QList<QDate> &meses,
                               const QList<PeriodoImposto> &periodos);
    // What the assessment reads of a period before its formula, in one request: Get_SaldoImposto,
    // Get_SaldoApurado of each movement (not accumulated) and Get_TotalOutroDebCre. For one
    // branch, `situacaoMes` (when given) gets the month's Get_SituacaoApuracao in the same request;
    // for every branch it is left as it was.
    struct TotaisPeriodo
    {
        SaldoImposto saldo;
        std::array<Totais, 3> movimentos;   // by fiscal::Movement
        OutroDebCre outros;
    };
    TotaisPeriodo Get_TotaisPeriodo(int empresa, int filial, int imposto, const QDate &exercicio, QChar tipoPeriodo,
                                    QChar periodo, QChar *situacaoMes = nullptr);
    Abatimento Get_Abatimento(int empresa, int filial, int imposto, const QDate &exercicio, QChar periodo);
    // The third other debit of the fixed ICMS tax's adjustments for the period; 0 when none.
    Money Get_AbatDifAliq(int empresa, int filial, const QDate &exercicio, QChar periodo);
    Money Get_SaldoImpostoAcumulado(int empresa, int filial, int imposto, const QDate &exercicio,
                                    QChar periodo);
    // The tax accumulated in the year up to the month, summed over every branch when filial is 0.
    Money Get_Imposto_Acumulado(int empresa, int filial, int imposto, const QDate &exercicio);
    LucroAcumulado Get_LucroAcumulado(int empresa, int filial, const QDate &exercicio);
    Money Get_PagamentoServico(int empresa, int filial, const QDate &inicio, const QDate &fim);
    FaixaTabela Get_FaixaTabela(int tabela, const QDate &exercicio, Money valor);
    int Get_TabelaFatorFaixa(int tabela, const QDate &exercicio, Money valor);
    // Employees of the company's branches (of one branch when filial is not 0).
    int Get_TotalEmpregado(int empresa, int filial, bool force = false);

    // Accumulator totals by fiscal class and region. classes: two-character codes one after
    // the other ("" every class); regions: a set of fiscal::Region. For purchases and sales the
    // accounting value also takes the IPI and substitution tax of contributors.
    Totais Total_Acf(int empresa, int filial, int imposto, int movimento, const QString &classes,
                     const QDate &exercicio, fiscal::RegionSet regions, bool acumulado, QChar periodo);
    // The totals of each class code given (one code each, "" every class), region by region
    // (indexed by fiscal::Region), of one branch's purchases or sales: what Total_AcfPeriodo
    // gives for one code and one region, all read in one request.
    using AcfRegions = std::array<Totais, 6>;
    QHash<QString, AcfRegions> Total_AcfClasses(int empresa, int filial, int imposto, int movimento,
                                                const QStringList &codes, const QDate &exercicio, bool acumulado,
                                                QChar periodo, const QDate &inicio);
    // The same, accumulated from inicio instead of 1 January.
    Totais Total_AcfPeriodo(int empresa, int filial, int imposto, int movimento, const QString &classes,
                            const QDate &exercicio, fiscal::RegionSet regions, bool acumulado,
                            QChar periodo, const QDate &inicio);

    // ------------------------------------------------------- existence checks
    // Each runs its procedure and tells whether the record exists; the procedure keeps every
    // output of the row for the caller to read (spLocateOutroDebCre() ...).
    bool Existe_OutroDebCre(int empresa, int filial, int imposto, QChar periodo, const QDate &exercicio);
    bool Existe_OutraReceita(int empresa, int filial, const QDate &exercicio, bool acumulado);
    bool Existe_OutraReceitaAno(int empresa, int filial, const QDate &exercicio, const QDate &inicio,
                                bool acumulado);
    // The numbering of the current branch's book of that type ("00".."06") for the working year.
    bool Existe_NumeracaoFiscal(const QString &livro);
    StoredProc &spLocateOutroDebCre() { return *m_spLocateOutroDebCre; }
    StoredProc &spLocateOutraReceita() { return *m_spLocateOutraReceita; }
    StoredProc &spLocateNumeracaoFiscal() { return *m_spLocateNumeracaoFiscal; }

    // ------------------------------------------------------ assessment support
    // Computes the month of the exercise from its documents (sp_calcula_apuracao).
    void Calcula_Apuracao(int empresa, int filial, const QDate &exercicio);
    // Stores a period's result, value and balance rounded to two decimals.
    void Gravar_Apuracao(int empresa, int filial, int imposto, const QDate &exercicio, QChar periodo,
                         Money valor, Money saldo);
    // The formula's text; empty when there is none.
    QString Get_Formula(int formula);
    // The texts of many formulas by id, in one request (a text too long for it read alone, as
    // Get_Formula reads it); an id without a formula has none.
    QHash<int, QString> Get_Formulas(const QList<int> &formulas);
    void Abrir_ApuracaoImpostoMes(SqlQuery &query, int empresa, const QDate &exercicio);
    void Abrir_ApuracaoServicoRetencao(SqlQuery &query, int empresa, const QDate &exercicio);

    // ---------------------------------------- branch accumulators and printers
    // Stores kind and date as given; the value is rounded to two decimals, the rate kept.
    void Set_SaldoFilial(int empresa, int filial, const QString &tipo, const QDate &exercicio,
                         Money aliquota, Money valor);
    // Rate and value of one branch, or of every branch of the company when filial is 0 (the
    // values add up; see fiscal::BranchAccumulatorSum for the rate).
    struct SaldoFilial { Money aliquota, valor; };
    SaldoFilial Get_SaldoFilial(int empresa, int filial, const QString &tipo, const QDate &exercicio);
    void Set_EcfSaldo(int empresa, int filial, int ecf, int reducaoZ, int intervencao, Money grandeTotal);
    struct EcfSaldo { int reducaoZ = 0, intervencao = 0; Money grandeTotal; };
    EcfSaldo Get_EcfSaldo(int empresa, int filial, int ecf);
    // True unless the tax is IPI ("03") or substitution ("00") and the person is not a contributor.
    bool Soma_ValorContabil(int imposto, int empresa, int pessoa);

    db::Connection &connection() const;
    // The options of the program's own transactions (wait for a locked row, the lock timeout).
    db::TransactionOptions WriteOptions() const;
    // How the writes here, and the assessment's, try again after another user's conflicting
    // transaction (framework/db/ConflictRetry.h).
    db::RetryPolicy Retry;

private:
    void work(const std::function<void()> &body);
    // A read of one statement: with no transaction open, the statement commits as it runs (over
    // a server, no request to start or end a transaction for it).
    void read(const std::function<void()> &body);
    // A write: its own transaction when none is open, tried again after a conflict.
    void writeWork(const std::function<void()> &body);
    void lookup(CachedProcLookup &l, const CachedProcLookup::Inputs &inputs, bool force);
    QList<int> branchesOf(int empresa, int filial, const char *operation);
    Totais totalAcf(int empresa, int filial, int imposto, int movimento, const QString &classes,
                    const QDate &exercicio, fiscal::RegionSet regions, bool acumulado, QChar periodo,
                    const QDate &inicio);
    int currentBranchRegime();
    void loadRegimeTaxes(int regime, bool keepOpen);

    TsysDataModules *m_dm;
    TsysControl *m_ctl;
    CachedProcLookup m_imposto;
    CachedProcLookup m_filial;
    CachedProcLookup m_representante;
    CachedProcLookup m_impostoRegime;
    CachedProcLookup m_parametroFilial;
    CachedProcLookup m_ecf;
    StoredProc *m_spLocateOutroDebCre;
    StoredProc *m_spLocateOutraReceita;
    StoredProc *m_spLocateNumeracaoFiscal;
    SqlQuery *m_qryParametro;
    int m_qryParametroEmpresa = -1;
};

extern TsysDataModules_Fiscal *sysDataModules_Fiscal;

// Creates sysDataModules_Fiscal when it does not exist, then reloads the regime taxes of the
// current company and branch (its regime at the first day of the working month).
void CreateFiscalModule();

// The module's operations that the other screens call without the module's name.
Money Get_Imposto_Acumulado(int empresa, int filial, int imposto, const QDate &exercicio);
TsysDataModules_Fiscal::SaldoFilial Get_SaldoFilial(int empresa, int filial, const QString &tipo,
                                                     const QDate &exercicio);
TsysDataModules_Fiscal::Totais Total_Acf(int empresa, int filial, int imposto, int movimento,
                                         const QString &classes, const QDate &exercicio,
                                         fiscal::RegionSet regions, bool acumulado, QChar periodo);
