#pragma once
// TIntegracaoContabil, AccountingOptions, LastChartGrade: the accounting run, which posts the
// current company's purchase entries of a period into the accounting product's database.
//
// The run reads the fiscal entries through the fiscal connection and writes only through the
// accounting connection, inside the transaction the caller holds there (RunIntegration,
// IntegrationRun.h): the company's settings, the chart look-ups, the new person accounts, the
// next account code and the company link all run on the accounting database, so a run rolled
// back leaves nothing there. Per purchase with ICMS lines: one item group; a debit of each
// line's ICMS on the tax's debit account; a credit of the document's total (base + exempt +
// other of its ICMS lines) on the configuration's credit account and a debit of the total less
// the ICMS on its debit account, so that the group balances (180.00 + 870.00 = 1,050.00).
// Missing or low-grade accounts become problem lines; an account 0 posts nothing and reports
// nothing.

#include "fiscal/exchange/IntegrationRun.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QString>

class TsysControl;

namespace db {
class Connection;
}

// The options of the centre's page "Pelmora". Only the purchases post: the other four are
// shown disabled.
struct AccountingOptions
{
    int EmpresaContabil = 0;   // the accounting company the postings go to
    bool Compras = true;
    bool Vendas = false, Servicos = false, Tomados = false, Apuracao = false;
};

// The refusal of a run without "Importar Compras" (the only postings the run makes).
QString AccountingNeedsPurchasesText();

// The chart's last grade: the configuration's [Integracao] UltimoGrauPlano, 5 when unset.
int LastChartGrade();

class TIntegracaoContabil : public TIntegracao
{
public:
    // fiscal: where the purchases are read; kolvar: where every write goes, its transaction
    // open. control: the current company (whose entries are read) and user.
    TIntegracaoContabil(db::Connection &fiscal, db::Connection &kolvar, const TsysControl &control, int lastGrade);

    AccountingOptions Options;

    void Execute() override;
    // The person's own account under the parent account: found by the person's id, else by
    // the description, else created with its branch, cost-centre and balance rows. -1 when the
    // parent account is not found.
    int CreatePersonAccount(int parentAccount, const QString &description, const QString &kind, int personId);

    int BatchId() const { return m_batch; }

private:
    struct DocState;
    void postPurchases();
    bool checkAccount(DocState &d, bool debit);
    void checkTaxAccount(int account, int taxId, bool debit);
    void post(const DocState &d, bool debit, int account, const QString &history, Money value);

    db::Connection &m_fiscal;
    db::Connection &m_kolvar;
    const TsysControl &m_ctl;
    int m_lastGrade = 5;
    int m_empresa = 0;       // the accounting company
    int m_matriz = 0;        // its head-office branch
    bool m_lote = false;
    QDate m_exercicio;
    int m_batch = 0;
    int m_icms = 0;
};
