#include "fiscal/entry/FiscalDetailDialog.h"
#include "framework/mainwin/ScreenFactory.h"

#include "fiscal/entry/TaxCalculationDialog.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/register/LookupCombo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TsysFormDetalhamento::TsysFormDetalhamento(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysFormDetalhamento"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Detalhemento"));
    def_labComentario->setText(QStringLiteral("Detalhamento de Código Fiscal"));
    def_labDescComentario->setText(
        QStringLiteral("Informe abaixo o detalhamento para o Código Fiscal e pressione Ok."));
    qryDetalhe_Fiscal = NewLookupQuery(this, QStringLiteral("qryDetalhe_Fiscal"),
                                       QStringLiteral("select * from detalhe_cod_fiscal order by de_descricao"));
    auto *group = new QGroupBox(QStringLiteral("&Impostos "), ClientArea());
    auto *grid = new QGridLayout(group);
    editImposto = new QLineEdit(group);
    editImposto->setReadOnly(true);
    editCodFiscal = new QLineEdit(group);
    editCodFiscal->setReadOnly(true);
    wwDBLookupCombo1 = new LookupCombo(group);
    wwDBLookupCombo1->setObjectName(QStringLiteral("wwDBLookupCombo1"));
    wwDBLookupCombo1->SetLookup(qryDetalhe_Fiscal, QStringLiteral("ID_DETALHE_FISCAL"),
                                {QStringLiteral("DE_DESCRICAO"), QStringLiteral("ID_DETALHE_FISCAL")});
    grid->addWidget(new QLabel(QStringLiteral("Descrição do Imposto"), group), 0, 0);
    grid->addWidget(editImposto, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fiscal"), group), 1, 0);
    grid->addWidget(editCodFiscal, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Detalhamento Fiscal"), group), 2, 0);
    grid->addWidget(wwDBLookupCombo1, 2, 1);
    auto *layout = new QVBoxLayout(ClientArea());
    layout->addWidget(group);
    layout->addStretch();
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setDefault(true);
    ButtonBar()->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // The detail the combo shows is the one confirmed.
        const QVariant key = wwDBLookupCombo1->KeyValue();
        SelectedDetail = key.isValid() && !wwDBLookupCombo1->currentText().trimmed().isEmpty() ? key.toInt() : 0;
        accept();
    });
    resize(460, 280);
}

void TsysFormDetalhamento::done(int result)
{
    QDialog::done(result);
}

int AskFiscalDetail(std::unique_ptr<TsysFormDetalhamento> &holder, const QString &taxDescription,
                    const QString &cfop, int currentDetail)
{
    if (!holder)
        holder = MakeKeptDialog<TsysFormDetalhamento>();
    TsysFormDetalhamento &d = *holder;
    d.editImposto->setText(taxDescription);
    d.editCodFiscal->setText(cfop);
    d.qryDetalhe_Fiscal->close();
    d.qryDetalhe_Fiscal->open();
    d.wwDBLookupCombo1->Refill();
    d.wwDBLookupCombo1->SetKeyValue(currentDetail ? QVariant(currentDetail) : QVariant());
    d.SelectedDetail = currentDetail;
    return RunTaxLineDialog(d);
}
