/*
 * Builds and runs the "Cálculos" dialog for a substitution tax line. Fill loads the line's
 * figures, filling any zero rate, margin or own ICMS from the screen's RememberedCalc, and then
 * recomputes the tax. Each later edit of base, TVA, rate or own ICMS recomputes it again. Ok
 * checks every amount, saves the rate, margin and own ICMS for the next line, and accepts.
 * EnsureCalcDialog makes one dialog per holder, and RunCalcDialog either presses Ok itself or
 * shows the dialog through the replaceable RunTaxLineDialog.
 */
#include "fiscal/entry/TaxCalculationDialog.h"
#include "framework/mainwin/DialogRunner.h"
#include "framework/mainwin/ScreenFactory.h"

#include "fiscal/entry/TaxLineRules.h"
#include "framework/routines/TextRoutines.h"
#include "framework/dataset/MemoryDataSet.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Declared and never defined: it only serves as DialogRunner's second template argument, which
// gives the tax-line dialogs their own DialogRunner instantiation.
struct TaxLineDialogs;   // the dialogs of a tax line, each a plain QDialog
} // namespace

int RunTaxLineDialog(QDialog &dialog)
{
    return DialogRunner<QDialog, TaxLineDialogs>::run(dialog);
}

void SetTaxLineDialogRunner(std::function<int(QDialog &)> r) { DialogRunner<QDialog, TaxLineDialogs>::set(std::move(r)); }

TsysDlgCalculoAutomatico::TsysDlgCalculoAutomatico(RememberedCalc *remembered, QWidget *parent)
    : TsysFormDialogo(parent), m_remembered(remembered)
{
    setObjectName(QStringLiteral("sysDlgCalculoAutomatico"));
    // The object outlives each showing, so the holder in EnsureCalcDialog can reuse it, along with
    // its checkbox state, for later lines.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Cálculos"));
    def_labComentario->setText(QStringLiteral("Cálculo Automático"));
    def_labDescComentario->setText(QStringLiteral("Verifique abaixo se os cálculos estão corretos e clique em Ok."));
    // Hidden until a Fill call names figures the line lacks.
    def_labDescComentario->hide();
    auto *group = new QGroupBox(QStringLiteral("&Impostos "), ClientArea());
    auto *grid = new QGridLayout(group);
    // Placeholder text; Fill always replaces it with the line's tax description.
    editImposto = new QLineEdit(QStringLiteral("ICMS SUBST."), group);
    editImposto->setReadOnly(true);
    editCodFiscal = new QLineEdit(group);
    editCodFiscal->setReadOnly(true);
    editBase = new AmountEdit(2, group);
    editTVA = new AmountEdit(2, group);
    editAliq = new AmountEdit(2, group);
    editValor_ICMS = new AmountEdit(2, group);
    editValor_Imposto = new AmountEdit(2, group);
    const struct
    {
        const char *label;
        QWidget *edit;
    } rows[] = {{"Descrição do Imposto", editImposto}, {"Fiscal", editCodFiscal},    {"Valor Base", editBase},
                {"TVA%", editTVA},                     {"Alíq%", editAliq},          {"Valor ICMS", editValor_ICMS},
                {"Valor do Imposto", editValor_Imposto}};
    int row = 0;
    for (const auto &r : rows) {
        auto *label = new QLabel(QString::fromUtf8(r.label), group);
        label->setBuddy(r.edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(r.edit, row, 1);
        ++row;
    }
    auto *layout = new QVBoxLayout(ClientArea());
    layout->addWidget(group);
    ckbAuto = new QCheckBox(QStringLiteral("&Acumular automaticamente"), ClientArea());
    layout->addWidget(ckbAuto);
    btnFinalizar = new QPushButton(QStringLiteral("&Ok"), this);
    btnFinalizar->setDefault(true);
    ButtonBar()->addWidget(btnFinalizar);
    // textEdited fires only on typing, not on SetValue, so Fill has to call CalcImposto itself.
    // The tax edit is left out, so a typed tax holds until one of these four changes.
    for (AmountEdit *e : {editBase, editTVA, editAliq, editValor_ICMS})
        connect(e, &QLineEdit::textEdited, this, [this] { CalcImposto(); });
    // Enter in a value moves on.
    for (AmountEdit *e : {editBase, editTVA, editAliq, editValor_ICMS, editValor_Imposto})
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(btnFinalizar, &QPushButton::clicked, this, [this] {
        // A value that is not an amount is told (naming its field) and the dialog stays.
        Money m;
        // Stops at the first edit that is not an amount. The value in m is thrown away, because
        // only the check matters here.
        for (AmountEdit *e : {editBase, editTVA, editAliq, editValor_ICMS, editValor_Imposto})
            if (!e->Take(m))
                return;
        // Saved only on Ok, so a cancelled dialog leaves the values for the next line unchanged.
        // The order matches RememberedCalc: rate, margin, own ICMS.
        if (m_remembered)
            *m_remembered = {editAliq->Value(), editTVA->Value(), editValor_ICMS->Value()};
        accept();
    });
    resize(420, 400);
}

void TsysDlgCalculoAutomatico::Fill(const QString &taxDescription, const QString &cfop, Money base, Money margin,
                                    Money tax)
{
    Fill(taxDescription, cfop, base, margin, Money(), Money(), tax, {});
}

void TsysDlgCalculoAutomatico::Fill(const QString &taxDescription, const QString &cfop, Money base, Money margin,
                                    Money rate, Money ownIcms, Money tax, const QStringList &missing)
{
    // Without a RememberedCalc pointer, every gap falls back to zero.
    const RememberedCalc r = m_remembered ? *m_remembered : RememberedCalc{};
    editImposto->setText(taxDescription);
    editCodFiscal->setText(cfop);
    editBase->SetValue(base);
    // A zero margin counts as missing. For example, a line margin of 0 with 40 remembered shows
    // 40, while a line margin of 30 shows 30.
    editTVA->SetValue(margin.isZero() ? r.margin : margin);
    // The line's own figures first: the remembered ones only fill what the line lacks.
    editAliq->SetValue(rate.isZero() ? r.rate : rate);
    editValor_ICMS->SetValue(ownIcms.isZero() ? r.ownIcms : ownIcms);
    editValor_Imposto->SetValue(tax);
    if (missing.isEmpty()) {
        def_labDescComentario->setText(QStringLiteral("Verifique abaixo se os cálculos estão corretos e clique em Ok."));
        def_labDescComentario->hide();
    } else {
        // Said plainly: the dialog opens because the line lacks these figures.
        def_labDescComentario->setText(
            QStringLiteral("Informe %1 para calcular o imposto da substituição: (base x (1 + TVA%) x Alíq%) menos o "
                           "ICMS próprio da operação.")
                .arg(missing.size() == 1 ? QStringLiteral("[%1]").arg(missing.first())
                                         : QStringLiteral("[%1] e [%2]")
                                               .arg(missing.mid(0, missing.size() - 1).join(QStringLiteral("], [")),
                                                    missing.last())));
        def_labDescComentario->setWordWrap(true);
        def_labDescComentario->show();
    }
    CalcImposto();
}

// Fields absent from the dataset count as zero, or as empty text for the description. Rate and own
// ICMS go in as zero, so the remembered values fill them, and no figure is listed as missing.
void TsysDlgCalculoAutomatico::Fill(const MemoryDataSet &line)
{
    auto m = [&](const char *n) {
        const DataField *f = line.findField(QString::fromLatin1(n));
        return f ? f->asMoney() : Money();
    };
    const DataField *desc = line.findField(QStringLiteral("IM_DESCRICAO"));
    Fill(desc ? desc->asString() : QString(), line.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).asString(),
         m("IT_VALOR_BASE"), m("IT_TVA"), m("IT_VALOR_IMPOSTO"));
}

void TsysDlgCalculoAutomatico::CalcImposto()
{
    // The edits give back the line's values whole (a margin of 33,3333 is not read as the 33,33
    // they show); the tax is the line's tax, to the cent.
    editValor_Imposto->SetValue(
        entry::SubstitutionTax(editBase->Value(), editTVA->Value(), editAliq->Value(), editValor_ICMS->Value()));
}

void TsysDlgCalculoAutomatico::done(int result)
{
    QDialog::done(result);
}

void EnsureCalcDialog(std::unique_ptr<TsysDlgCalculoAutomatico> &holder, RememberedCalc *remembered)
{
    // Creates the dialog only when the holder is empty; later calls keep the same instance.
    if (!holder)
        holder = MakeKeptDialog<TsysDlgCalculoAutomatico>(remembered);
}

int RunCalcDialog(TsysDlgCalculoAutomatico &dialog)
{
    // Clicking runs Ok's handler at once: the amount checks and the remembering run without the
    // dialog ever being shown.
    if (dialog.ckbAuto->isChecked()) {
        dialog.btnFinalizar->click();
        return QDialog::Accepted;
    }
    return RunTaxLineDialog(dialog);
}
