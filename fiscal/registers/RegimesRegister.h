#pragma once
// TDlgCadRegime ("Cadastro de Regime Tributário"): the tax regimes (table REGIME_TRIBUTARIO) and,
// in grid "Impostos", the taxes each regime assesses (table IMPOSTO_REGIME, one row per tax and
// date from which it applies: the same tax twice with two dates are two rows). The grid's
// look-up columns show the tax, revenue code, rate tables, factor table and formula by name and
// store their keys; the period is a pick list. New rows go through sp_insert_imposto_regime,
// changes and removals are keyed by the row's old regime, tax and date.
//
// After a save of the regime the current branch works under, the fiscal data module reloads its
// regime taxes (RefreshBranchData(1)), so the open entry screens see the change.

#include "framework/register/RegisterScreen.h"

class QTableView;

class TDlgCadRegime : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgCadRegime(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadRegime() override;

    TDetailQuery *qryImpostoRegime = nullptr;
    StoredProc *spInsertImpostoRegime = nullptr;
    QTableView *gridImpostos = nullptr;
    DataSetModel *gridImpostosModel = nullptr;
    SqlQuery *qryImposto = nullptr;
    SqlQuery *qryReceita = nullptr;
    SqlQuery *qryTabela = nullptr;
    SqlQuery *qryTabelaFator = nullptr;
    SqlQuery *qryFormula = nullptr;

    // "Deseja Excluir Regime": the selected tax row, while the regime is in edit.
    void DeleteRegimeTax();

    void SaveRecord() override;

protected:
    void FormCreate() override;
    bool eventFilter(QObject *watched, QEvent *e) override;
};
