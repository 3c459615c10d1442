#pragma once
// TsysFormReducao ("Redução de Base"): the reduction of a line's taxable base by a percent, the
// reduced part going into the other or the exempt value (or nowhere). Made and freed at each use.

#include "framework/register/AmountEdit.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/routines/Money.h"

class QCheckBox;
class QComboBox;
class QPushButton;

class TsysFormReducao : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysFormReducao(QWidget *parent = nullptr);

    AmountEdit *editBase;
    AmountEdit *editReducao;
    QCheckBox *ckbReducao;
    QComboBox *cboReducao;
    QPushButton *btnOk;

    void done(int result) override;
};

// True on OK: total and percent as confirmed, target 0 "Outras", 1 "Isentas", -1 when
// "&Lançar redução em" was unchecked.
bool AskBaseReduction(Money &total, Money &percent, int &target);
