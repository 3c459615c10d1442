#include "fiscal/entry/GrandTotalDialog.h"
#include "framework/mainwin/DialogRunner.h"
#include "framework/mainwin/ScreenFactory.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {


Money amountOf(const AmountEdit *e)
{
    return e->Value().inCents();
}

int countOf(const QLineEdit *e, int blank)
{
    qint64 v = 0;
    if (e->text().trimmed().isEmpty())
        return blank;
    return display::parseInteger(e->text(), v) && v >= 0 && v <= INT_MAX ? int(v) : 0;
}

} // namespace

TsysFormGT::TsysFormGT(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysFormGT"));
    // The holder frees it; closing hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Grande Total"));
    def_labComentario->setText(QStringLiteral("Gerar Grande Total Anual"));
    def_labDescComentario->setText(QStringLiteral("Informe abaixo os valores para o Grande Total e clique em OK"));
    resize(430, 400);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setHorizontalSpacing(10);
    int row = 0;
    labECF = new QLabel(QStringLiteral("ECF: "), ClientArea());
    labECF->setObjectName(QStringLiteral("labECF"));
    labCodECF = new QLabel(ClientArea());
    labCodECF->setObjectName(QStringLiteral("labCodECF"));
    grid->addWidget(labECF, row, 0);
    grid->addWidget(labCodECF, row++, 1);
    auto add = [&](const char *name, const char *caption, bool editableOnlyWritable, bool amount = true) {
        auto *label = new QLabel(QString::fromUtf8(caption), ClientArea());
        QLineEdit *edit = amount ? new AmountEdit(2, ClientArea()) : new QLineEdit(ClientArea());
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAlignment(Qt::AlignRight);
        label->setBuddy(edit);
        edit->installEventFilter(this);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1);
        if (editableOnlyWritable)
            m_editableLabels.append(label);
        return edit;
    };
    auto amount = [&](const char *name, const char *caption, bool editableOnlyWritable) {
        return static_cast<AmountEdit *>(add(name, caption, editableOnlyWritable));
    };
    editAcumulado = amount("editAcumulado", "Valor Atualmente Acumulado :", true);
    editAcumulado->setEnabled(false);
    editGT = amount("editGT", "&Grande Total :", true);
    editReducaoZ = add("editReducaoZ", "Contagem de Redução &Z :", false, false);
    editCancelamentos = amount("editCancelamentos", "Valor total de cancelamentos :", true);
    editDescontos = amount("editDescontos", "Valor total dos descontos :", true);
    editISS = amount("editISS", "Valor Serviço :", false);
    editIntervencoes = add("editIntervencoes", "Número de Intervenções :", false, false);
    ckbAuto = new QCheckBox(QStringLiteral("&Acumular automaticamente"), ClientArea());
    ckbAuto->setObjectName(QStringLiteral("ckbAuto"));
    grid->addWidget(ckbAuto, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);

    BitBtn1 = new QPushButton(QStringLiteral("&Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    ButtonBar()->insertWidget(0, BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // An amount that cannot be read is told, naming its field, and the dialog stays.
        Money m;
        for (AmountEdit *e : {editGT, editCancelamentos, editDescontos, editISS})
            if (e->isEnabled() && !e->Take(m))
                return;
        done(QDialog::Accepted);
    });
    SetValues({});
}

GrandTotalValues TsysFormGT::Values() const
{
    GrandTotalValues v;
    v.accumulated = amountOf(editAcumulado);
    v.grandTotal = amountOf(editGT);
    v.cancellations = amountOf(editCancelamentos);
    v.discounts = amountOf(editDescontos);
    v.iss = amountOf(editISS);
    v.reductionZ = countOf(editReducaoZ, -1);
    v.interventions = countOf(editIntervencoes, 0);
    return v;
}

void TsysFormGT::SetValues(const GrandTotalValues &v)
{
    editAcumulado->SetValue(v.accumulated);
    editGT->SetValue(v.grandTotal);
    editCancelamentos->SetValue(v.cancellations);
    editDescontos->SetValue(v.discounts);
    editISS->SetValue(v.iss);
    editReducaoZ->setText(v.reductionZ < 0 ? QString() : QString::number(v.reductionZ));
    editIntervencoes->setText(QString::number(v.interventions));
}

void TsysFormGT::SetPrinter(int ecfId, const QString &description)
{
    labECF->setText(QStringLiteral("ECF: ") + description);
    labCodECF->setText(display::formatNumber(QStringLiteral("0000"), qint64(ecfId)));
}

void TsysFormGT::SetReadOnly(bool readOnly)
{
    for (QWidget *w : {static_cast<QWidget *>(editGT), static_cast<QWidget *>(editCancelamentos),
                       static_cast<QWidget *>(editDescontos), static_cast<QWidget *>(ckbAuto)})
        w->setEnabled(!readOnly);
    for (QLabel *l : m_editableLabels)
        l->setEnabled(!readOnly);
}

int TsysFormGT::Run()
{
    return DialogRunner<TsysFormGT>::run(*this);
}

void TsysFormGT::SetRunner(Runner r)
{
    DialogRunner<TsysFormGT>::set(std::move(r));
}

void TsysFormGT::done(int result)
{
    QDialog::done(result);
}

bool TsysFormGT::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return TsysFormDialogo::eventFilter(watched, event);
}

int AskGrandTotal(GrandTotalHolder &holder, int ecfId, const QString &ecfDescription, bool readOnly,
                  Money documentAmount)
{
    if (!holder)
        holder = MakeKeptDialog<TsysFormGT>();
    TsysFormGT &dlg = *holder;
    const TsysDataModules_Fiscal::EcfSaldo stored =
        sysDataModules_Fiscal->Get_EcfSaldo(sysControl->Empresa, sysControl->Estabelecimento, ecfId);
    dlg.SetPrinter(ecfId, ecfDescription);
    dlg.SetValues(ProposeGrandTotal(stored.grandeTotal, stored.reducaoZ, stored.intervencao, documentAmount,
                                    readOnly));
    if (readOnly)
        dlg.editAcumulado->SetValue(stored.grandeTotal);
    dlg.SetReadOnly(readOnly);
    if (dlg.ckbAuto->isChecked())
        return QDialog::Accepted;
    return dlg.Run();
}

int EditGrandTotal(GrandTotalHolder &holder, int interventions, int reductionZ, bool readOnly, Money iss,
                   Money cancellations, Money discounts, Money grandTotal)
{
    if (!holder)
        holder = MakeKeptDialog<TsysFormGT>();
    TsysFormGT &dlg = *holder;
    EcfReduction r;
    r.iss = iss;
    r.cancellations = cancellations;
    r.discounts = discounts;
    r.grandTotal = grandTotal;
    r.reductionZ = reductionZ;
    GrandTotalValues v = GrandTotalValues::fromReduction(r, interventions);
    // The accumulated figure is not part of the text: it stays as the dialog last showed it.
    v.accumulated = dlg.Values().accumulated;
    dlg.SetValues(v);
    dlg.SetReadOnly(readOnly);
    if (dlg.ckbAuto->isChecked())
        return QDialog::Accepted;
    return dlg.Run();
}
