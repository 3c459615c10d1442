#pragma once
// TsysDeleteLancamentos, the bulk deletion screen ("Excluir Lancamentos"): date range, kind of
// documents (imported, typed), document tables and the branches picked in a multi-selection
// picker; the deletion itself is BulkDeletion (BulkDeletion.h).

#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/exchange/BulkDeletion.h"
#include "framework/mainwin/DialogForm.h"

#include <memory>

class QCheckBox;
class QDateEdit;
class QPushButton;
class SqlQuery;

class TsysDeleteLancamentos : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDeleteLancamentos(QWidget *parent = nullptr);
    ~TsysDeleteLancamentos() override;

    QDateEdit *dtDataInicial;
    QDateEdit *dtDataFinal;
    QCheckBox *chkLancamentoImportado;
    QCheckBox *chkLancamentoNormal;
    QCheckBox *chkEntrada;
    QCheckBox *chkSaida;
    QCheckBox *chkServico;
    QCheckBox *chk_servico_tomado;
    QPushButton *BtnSelFilial;
    QPushButton *btnExcluir;
    SqlQuery *qryFilial;
    std::unique_ptr<TsysDlgSelMany> Filiais;   // made at the first "&Seleção de Filiais"

    // Tests show the picker without a modal loop.
    std::function<void(TsysDlgSelMany &)> ShowPicker;

    // The request as the controls hold it.
    DeletionRequest Request() const;

    void BtnSelFilialClick();
    void btnExcluirClick();

protected:
    void FormCreate() override;
};

// The main window's "Excluir Lançamentos": the screen shown modally, then freed.
void ShowDeleteLancamentos();
