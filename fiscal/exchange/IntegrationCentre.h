#pragma once
// TsysDlgCentralIntegracao, "Central de Integração Davedove Valtri": the integration centre.
// A column of module buttons on the left chooses the page: "Dados" (empty), "Pelmora" (the
// accounting run's options: the accounting company and "Importar Compras"), "Pagon" (never
// enabled) and "Zimber" (the management run's company, branch and options). Showing a page of
// a sibling product opens that product's connection once (its alias in aliases.ini, the
// server user and password of the configuration; never a password of its own). "Iniciar
// Integração" runs the page's run (ManagementIntegration.h, AccountingIntegration.h) in one
// transaction on the connection it writes to, commits only when its problem list stays empty
// and otherwise shows the list; the screen does not respond while a run is under way.
//
// In this system the "Pelmora" button stays disabled (it is the accounting product's view of
// this one); the accounting options are reached through their own menu item, which opens the
// centre on that page. The options "Importar Apuração", "Vendas", "Serviços" and "Tomados"
// post nothing and are shown disabled and unticked; "Importar Compras" is kept in QSettings
// under Software/Valtri/Integracao with the other four.

#include "framework/mainwin/DialogForm.h"

#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TIntegracao;
class TsysDatabase;
namespace db {
class Connection;
}
struct AccountingOptions;
struct ManagementOptions;

class TsysDlgCentralIntegracao : public TsysFormDialogo
{
    Q_OBJECT
public:
    // startPage: "Dados" (the default) or "Pelmora" (the accounting options' menu item).
    explicit TsysDlgCentralIntegracao(const QString &startPage = QString(), QWidget *parent = nullptr);
    ~TsysDlgCentralIntegracao() override;

    QToolButton *btnDados, *btnPelmora, *btnPagon, *btnZimber, *btnKolvar;
    QButtonGroup *grpModulos;
    QLabel *labModulo;
    QStackedWidget *ntbModulos;
    // Page "Pelmora": the accounting company (code and name) and the options.
    QComboBox *editEmpFiscal, *cboNomeEmpresaFiscal;
    QCheckBox *chkApuracao, *chkCompra, *chkVenda, *chkServico, *chkServicoTomado;
    QComboBox *comboCompra, *comboVenda, *comboServico;
    // Page "Zimber": the management company and branch and the options.
    QComboBox *wwLkupId_empresa, *wwLkupNomeRazao, *wwLkupId_filial, *wwLkNome_filial;
    QCheckBox *chkRepresentantesFical, *chkComprasFiscal, *chkVendasFiscal, *chkServicoFiscal, *chkCupomFiscal;
    QCheckBox *chkLancadoFiscal, *chkDevolucaoFiscal, *chkTransferenciaFiscal, *chkTransporteFiscal,
        *chkSaidaEntradaFiscal, *chkConsumoFiscal;
    QComboBox *cboDepartamentoFiscal;
    QDateEdit *dt_Inicial, *dt_Final;
    QPushButton *btnIniciar;
    QPushButton *btnFechar;

    int SelectedModule() const { return m_module; }

    // A module button pressed: its page, its title, the run it selects and, the first time,
    // the product's connection.
    void btnClick(QAbstractButton *button);
    // Shows a page by name ("Dados", "Pelmora", "Pagon", "Zimber") with the module of its Tag.
    void ShowPage(const QString &page, int tag);
    void btnIniciarClick();

    // The options as the page holds them.
    ManagementOptions ManagementOptionsOfScreen() const;
    AccountingOptions AccountingOptionsOfScreen() const;

    // Opens a product's connection; tests replace it. The default opens the connection
    // through its alias.
    static std::function<void(TsysDatabase &)> OpenConnection;
    // Shows the run's problem list; the default shows it modally.
    static std::function<void(QWidget *list)> ShowProblems;

protected:
    void FormCreate() override;

private:
    void buildPelmoraPage(QWidget *page);
    void buildZimberPage(QWidget *page);
    bool openProduct(TsysDatabase &database, const QString &product);
    void loadAccountingCompanies();
    void loadManagementCompanies();
    void loadManagementBranches();
    void readSettings();
    void writeSettings() const;
    void runAccounting();
    void runManagement();
    // Makes the run, wraps it in its transaction on `writes` and tells the user how it ended.
    void runAndReport(db::Connection &writes, const std::function<std::unique_ptr<TIntegracao>()> &make);

    int m_module = 0;
    bool m_running = false;
};

// The menu items' screens: the centre on page "Dados", and on page "Pelmora" (module 0).
QWidget *NewCentralIntegracao();
QWidget *NewCentralIntegracaoContabil();
