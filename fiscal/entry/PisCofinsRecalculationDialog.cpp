/*
 * Shows the dialog that picks the date range, the taxes, the direction and whether to delete the
 * product's items before a PIS/COFINS recalculation. "Gerar" copies the product's rates and codes
 * and the choices into a TsysRecalcularPisCofinsClass and runs it inside a transaction of the
 * framework data module, rolled back on an exception. Run and SetRunner delegate to DialogRunner,
 * which lets the modal loop be replaced.
 */
#include "fiscal/entry/PisCofinsRecalculationDialog.h"
#include "framework/mainwin/DialogRunner.h"

#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

namespace {


// Buttons and captions are paired by position, so there must be at least as many captions as
// buttons. The QButtonGroup is owned by the box and makes the buttons exclusive; none is checked
// here, so the caller checks one. Each new button is written through its pointer into the dialog's
// field.
QGroupBox *choices(QWidget *parent, const QString &title, std::initializer_list<QRadioButton **> buttons,
                   std::initializer_list<const char *> captions)
{
    auto *box = new QGroupBox(title, parent);
    auto *lay = new QHBoxLayout(box);
    auto *group = new QButtonGroup(box);
    auto caption = captions.begin();
    for (QRadioButton **b : buttons) {
        *b = new QRadioButton(QString::fromUtf8(*caption++), box);
        group->addButton(*b);
        lay->addWidget(*b);
    }
    return box;
}

} // namespace

TsysDlgRecalcularPisCofins::TsysDlgRecalcularPisCofins(const ProductPisCofins &product, QWidget *parent)
    : TsysFormDialogo(parent), m_product(product)
{
    setObjectName(QStringLiteral("sysDlgRecalcularPisCofins"));
    setWindowTitle(QStringLiteral("Recalcular Pis/Cofins"));
    def_labComentario->setText(QStringLiteral("Recalcular Pis/Cofins"));
    def_labDescComentario->setText(
        QStringLiteral("Informe o período e os impostos a recalcular nas notas de serviço e clique em Gerar."));
    resize(460, 330);

    auto *lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(16, 8, 16, 8);
    auto *dates = new QGridLayout;
    auto date = [&](const char *name, const char *caption, int col) {
        // Both dates start at PeriodDate(false).
        auto *e = new QDateEdit(PeriodDate(false), ClientArea());
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(display::DateMask);
        e->setCalendarPopup(true);
        auto *l = new QLabel(QString::fromUtf8(caption), ClientArea());
        l->setBuddy(e);
        dates->addWidget(l, 0, col);
        dates->addWidget(e, 1, col);
        return e;
    };
    editDataInicial = date("editDataInicial", "Data Inicial", 0);
    editDataFinal = date("editDataFinal", "Data Final", 1);
    lay->addLayout(dates);
    lay->addWidget(choices(ClientArea(), QStringLiteral("Impostos"), {&rbPis, &rbCofins, &rbImpostosAmbos},
                           {"Pis", "Cofins", "Ambos"}));
    // These defaults, both taxes and issued services, give the same flags as the run class's own
    // defaults.
    rbImpostosAmbos->setChecked(true);
    lay->addWidget(choices(ClientArea(), QStringLiteral("Tipo"), {&rbEntrada, &rbSaida, &rbTipoAmbos},
                           {"Entrada", "Saida", "Ambos"}));
    rbSaida->setChecked(true);
    ckbExcluir = new QCheckBox(QStringLiteral("Deseja Excluir Lançamentos antes de lançar"), ClientArea());
    ckbExcluir->setObjectName(QStringLiteral("ckbExcluir"));
    lay->addWidget(ckbExcluir);
    lay->addStretch(1);

    btnGerar = new QPushButton(QStringLiteral("Gerar"), this);
    btnGerar->setObjectName(QStringLiteral("btnGerar"));
    ButtonBar()->insertWidget(0, btnGerar);
    connect(btnGerar, &QPushButton::clicked, this, [this] { btnGerarClick(); });
}

bool TsysDlgRecalcularPisCofins::btnGerarClick()
{
    // Equal dates pass, giving a one-day run.
    if (editDataInicial->date() > editDataFinal->date()) {
        ShowWarning(QStringLiteral("A Data Inicial é maior que a Data Final!"));
        return false;
    }
    TsysRecalcularPisCofinsClass run(sysDataModules->conn());
    run.DataInicial = editDataInicial->date();
    run.DataFinal = editDataFinal->date();
    run.Empresa = sysControl->Empresa;
    run.Filial = sysControl->Estabelecimento;
    run.Produto = m_product.produto;
    run.PisEntrada = m_product.pisEntrada;
    run.CofinsEntrada = m_product.cofinsEntrada;
    run.PisSaida = m_product.pisSaida;
    run.CofinsSaida = m_product.cofinsSaida;
    run.CstPisEntrada = m_product.cstPisEntrada;
    run.CstCofinsEntrada = m_product.cstCofinsEntrada;
    run.CstPisSaida = m_product.cstPisSaida;
    run.CstCofinsSaida = m_product.cstCofinsSaida;
    // Each flag is cleared only by the other specific button, so "Ambos" leaves both set. Example:
    // with rbEntrada checked, Tomados is true and Prestados false.
    run.FazPis = !rbCofins->isChecked();
    run.FazCofins = !rbPis->isChecked();
    run.Tomados = !rbSaida->isChecked();
    run.Prestados = !rbEntrada->isChecked();
    run.Substituir = ckbExcluir->isChecked();
    // Commit and rollback happen only when this call began the transaction; one already open is
    // left to its owner.
    const bool started = sysDataModules->BeginWork();
    try {
        run.Run();
        if (started)
            sysDataModules->CommitWork();
    } catch (const std::exception &e) {
        if (started)
            sysDataModules->RollbackWork();
        ShowError(QStringLiteral("Ocorreu erro ao atualizar!\r") + QString::fromUtf8(e.what()));
        return false;
    }
    // Reached only when Run returned without an exception, after the commit if this call began the
    // transaction.
    ShowWarning(QStringLiteral("atualização Concluída !!!"));
    return true;
}

int TsysDlgRecalcularPisCofins::Run()
{
    return DialogRunner<TsysDlgRecalcularPisCofins>::run(*this);
}

void TsysDlgRecalcularPisCofins::SetRunner(Runner r)
{
    DialogRunner<TsysDlgRecalcularPisCofins>::set(std::move(r));
}
