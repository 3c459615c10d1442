#pragma once
// TsysDlgParametro_geral, the general parameters screen ("Parâmetro Gerais"): the withholding
// percentages and fixed-asset instalments (saved on close when changed), and the run that posts
// (Modo 1) or deletes (Modo 0) the withholding lines of a range of months, with a progress bar
// and a cancel button. The runs themselves are WithholdingEntries (WithholdingEntries.h).

#include "fiscal/exchange/WithholdingEntries.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/register/AmountEdit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;

class TsysDlgParametro_geral : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgParametro_geral(int modo = 1, QWidget *parent = nullptr);

    int Modo;   // 1 post, 0 delete
    QTabBar *TabSet1;
    QStackedWidget *Pages;
    QLabel *labPercentuais;
    AmountEdit *edtIRRF, *edtContSocial, *edtCOFINS, *edtPIS, *edtINSS;
    QLineEdit *edtParcela;
    QCheckBox *chkIRRF, *chkContribuicaoSocial, *chkCOFINS, *chkPIS, *chkINSS;
    QComboBox *cboMesInicial, *cboMesFinal;
    QPushButton *btnLancar;
    QProgressBar *ProgressBar1;
    QLabel *labProgress;

    // Asked when the user presses "&Cancelar" during a run; tests answer it.
    std::function<bool()> ConfirmCancel;

    WithholdingRates Rates() const;
    // Every rate typed is an amount (else the first that is not is told, and false).
    bool RatesReadable();
    WithholdingRequest Request() const;
    bool Running() const { return m_running; }

    void btnLancarClick();
    // "&Fechar" saves changed percentages and closes; "&Cancelar" (during a run) asks to cancel.
    void CloseOrCancel();

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setRunning(bool on, const QString &text);
    void saveIfChanged();
    QList<QLabel *> m_rateLabels;
    bool m_changed = false;
    bool m_running = false;
    bool m_cancelRequested = false;
};

void ShowLancaRetencoes();
void ShowExcluiRetencoes();
