#include "fiscal/entry/BaseReductionDialog.h"

#include "fiscal/entry/TaxCalculationDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TsysFormReducao::TsysFormReducao(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysFormReducao"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Redução de Base"));
    def_labComentario->setText(QStringLiteral("Redução de Base de Cálculo"));
    def_labDescComentario->setText(
        QStringLiteral("Informe abaixo o valor e percentual para a redução e clique em 'Ok'."));
    auto *grid = new QGridLayout(ClientArea());
    editBase = new AmountEdit(2, ClientArea());
    editReducao = new AmountEdit(3, ClientArea());
    ckbReducao = new QCheckBox(QStringLiteral("&Lançar redução em"), ClientArea());
    ckbReducao->setChecked(true);
    cboReducao = new QComboBox(ClientArea());
    cboReducao->addItems({QStringLiteral("Outras"), QStringLiteral("Isentas")});
    cboReducao->setCurrentIndex(1);
    auto *labBase = new QLabel(QStringLiteral("&Base de Cálculo :"), ClientArea());
    labBase->setBuddy(editBase);
    auto *labReducao = new QLabel(QStringLiteral("&Redução :"), ClientArea());
    labReducao->setBuddy(editReducao);
    grid->addWidget(labBase, 0, 0);
    grid->addWidget(editBase, 0, 1);
    grid->addWidget(labReducao, 1, 0);
    grid->addWidget(editReducao, 1, 1);
    grid->addWidget(ckbReducao, 2, 0);
    grid->addWidget(cboReducao, 2, 1);
    grid->setRowStretch(3, 1);
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setDefault(true);
    ButtonBar()->addWidget(btnOk);
    for (AmountEdit *e : {editBase, editReducao})
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        Money m;
        if (editBase->Take(m) && editReducao->Take(m))
            accept();
    });
    resize(420, 260);
}

void TsysFormReducao::done(int result)
{
    QDialog::done(result);
}

bool AskBaseReduction(Money &total, Money &percent, int &target)
{
    TsysFormReducao d;
    d.editBase->SetValue(total);
    d.editReducao->SetValue(percent);
    d.ckbReducao->setChecked(true);
    if (RunTaxLineDialog(d) != QDialog::Accepted)
        return false;
    total = d.editBase->Value();
    percent = d.editReducao->Value();
    target = d.ckbReducao->isChecked() ? d.cboReducao->currentIndex() : -1;
    return true;
}
