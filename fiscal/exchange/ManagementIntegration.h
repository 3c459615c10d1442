#pragma once
// TIntegracaoZimberFiscal, ManagementItem, TaxStepLine, GoodsTaxSteps, ServiceTaxStep,
// ExtraExpenseRatio: the management run, which brings the management product's movements and
// fiscal-printer reductions of one management company and branch into the current branch's
// fiscal books.
//
// The run reads the management database (its connection in a read-only transaction of the
// run's own) and writes only through the fiscal connection, inside the transaction the caller
// holds (RunIntegration, IntegrationRun.h):
//   - cost centres are copied by id (inserted or updated);
//   - each movement becomes one entry, exit or service document with its tax lines merged by
//     tax, CFOP and rate, written through the one poster (entry::DocumentPoster; a blank series
//     is booked null);
//   - the branch's printers are copied into the printer register and each reduction of the
//     period becomes one "ECF" exit whose first taxed line carries the reduction's summary;
//   - every document carries the source key of its movement or reduction (LA_CHAVE_ORIGEM): a
//     movement already integrated is skipped and counted (Skipped());
//   - the months written to are sent back to assessment before the caller commits.
// What cannot be booked becomes a problem line naming the document (the caller then rolls the
// whole run back): a movement of no known kind, an entry with service items, a movement mixing
// goods and service items, a CFOP not registered, no person to book it to, a tax the regime
// lacks.

#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/RegimeTaxes.h"
#include "fiscal/exchange/IntegrationRun.h"
#include "fiscal/exchange/MonthReopener.h"
#include "framework/routines/Money.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

class TsysControl;
class TsysDataModules_Fiscal;

namespace db {
class Connection;
class Statement;
}

// One item of a movement, as sp_list_doc_item_movimentacao gives it.
struct ManagementItem
{
    QString cfop;            // RID_CODIGO_FISCAL
    QString situacao;        // RPR_SITUACAO_ESTOQUE: "0"/"1" goods, "2"/"3" service
    QString observacao;      // RPR_OBSERVACAO
    bool hasObservacao = false;
    Money icmsValor, icmsBase, icmsAliq, outro;
    Money ipiValor, ipiProduto, ipiBase, ipiAliq;
    Money stValor, stBase;
    Money difValor, difBase, difAliq;
    Money antValor, antBase, antAliq;
    Money isento;
    Money cofinsValor, cofinsBase, cofinsAliq;
    Money pisValor, pisBase, pisAliq;
    Money issValor, total, issAliq;
};

// A line one tax step makes from an item, before it is merged.
struct TaxStepLine
{
    QString tipo;            // the tax's type code ("02" ICMS, "03" IPI ...)
    Money base, aliquota, imposto, isentas, outras;
    Money icms, ipi, subst;  // the line's share of the header's ICMS, IPI and ST totals
    bool spacedMessage = false;   // its missing-tax text reads "] Código ..." (COFINS, ISS)
    bool operator==(const TaxStepLine &) const = default;
};

// The extra-expense ratio (freight + other expenses + insurance) / products, 4 decimals; 0
// when the products' total is 0 or less.
Money ExtraExpenseRatio(Money frete, Money outrasDespesas, Money seguro, Money totalProduto);

// The goods lines of an item, in the order of the eleven tax steps: ICMS; the three "other"
// ICMS lines (ST not credited, IPI not credited, other expenses) when the outras condition
// holds; rate difference; anticipation; exempt; IPI when credited; ST when credited (its tax
// kept and counted in the header's ST total); COFINS; PIS.
QVector<TaxStepLine> GoodsTaxSteps(const ManagementItem &item, bool ipiCredited, bool stCredited,
                                   Money ratio);
// The ISS line of a service item: taxed when it has an ISS value, else its total as exempt.
TaxStepLine ServiceTaxStep(const ManagementItem &item);

// The options of the centre's page "Zimber".
struct ManagementOptions
{
    int EmpresaZimber = 0, FilialZimber = 0;   // the management company and branch
    QString Departamento = QStringLiteral("L");
    bool Compras = true, Vendas = true, Servico = true, Cupom = true, Pessoas = true;
    bool Lancado = true, Devolucao = true, Transferencia = true, Transporte = true;
    bool SaidaEntrada = false, Consumo = false;
};

class TIntegracaoZimberFiscal : public TIntegracao
{
public:
    // zimber: the management database (read only); fiscal: where every write goes, the
    // transaction open. fiscalData gives the regime's taxes and the month status; control the
    // current company, branch, user and the company's default person.
    TIntegracaoZimberFiscal(db::Connection &zimber, db::Connection &fiscal, TsysDataModules_Fiscal &fiscalData,
                            const TsysControl &control);
    ~TIntegracaoZimberFiscal() override;

    ManagementOptions Options;
    QString Tipo;   // the documents' type of the pass: "R" purchases, "D" sales, empty both

    // The whole run: the company link, cost centres, the documents of the purchases pass and
    // then of the sales pass (one pass with no type when neither is ticked), the printers and
    // reductions when "Cupom Fiscal" is ticked, then the months written to are reopened.
    void Execute() override;
    void ImportCostCentres();
    void ImportDocuments();
    void ImportEcf();
    // The person of a CNPJ (with its sequence, when not 0) or a CPF in the current company;
    // 0 when the number is neither or nobody has it.
    int FindPerson(const QString &numero, int cnpjSequence);

    const MonthReopener &Months() const { return m_months; }

private:
    struct Line;
    struct Document;
    void recordCompanyLink();
    bool alreadyIntegrated(const QString &key);
    void addLine(Document &doc, QVector<Line> &lines, const RegimeTaxes &taxes, const TaxStepLine &step,
                 const QString &cfop, const QString &observacao, bool setObservacao, int custo);
    bool locateTax(const RegimeTaxes &taxes, const QString &tipo, bool spaced, int &id);
    bool checkDocument(const Document &doc, const QString &what);
    void settle(Document &doc, QVector<Line> &lines, const RegimeTaxes &taxes);
    struct Credits { bool ipi = false, st = false; };   // EM_CREDITA_IPI, EM_CREDITA_SUBST
    Credits companyCredits();
    bool movementLines(Document &doc, const QVector<ManagementItem> &list, char kind, const QString &key,
                       const QString &what, const Credits &credits, Money ratio, QVector<Line> &goods,
                       QVector<Line> &services);
    void bookMovement(Document &doc, char kind, QVector<Line> &goods, QVector<Line> &services, const QString &key);
    struct Totalizer;
    QHash<int, QString> copyPrinters();
    QVector<Line> reductionLines(Document &doc, const QVector<Totalizer> &tots, Money grandTotal, int reductionZ,
                                 int custo);
    void bookReduction(Document &doc, QVector<Line> &lines, int configuracao, int configuracaoSt, const QString &key);
    // key: the movement or reduction the document comes from (LA_CHAVE_ORIGEM).
    int postHeader(const Document &doc, char kind, const QString &key);
    void postLines(const Document &doc, const QVector<Line> &lines, char kind, int id);
    int defaultPerson() const;
    entry::DocumentPoster &poster();

    db::Connection &m_zimber;
    db::Connection &m_fiscal;
    TsysDataModules_Fiscal &m_fiscalData;
    const TsysControl &m_ctl;
    RegimeTaxes m_entrada, m_saida, m_servico;
    QSet<QString> m_cfops;
    QHash<QString, int> m_configByCfop;
    MonthReopener m_months;
    std::unique_ptr<entry::DocumentPoster> m_poster;
};
