#include "fiscal/exchange/GeneralParametersScreen.h"
#include "framework/routines/Termination.h"

#include "fiscal/books/BookNames.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/register/AmountEdit.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

Money rateOf(const AmountEdit *e)
{
    return e->Value();
}

} // namespace

TsysDlgParametro_geral::TsysDlgParametro_geral(int modo, QWidget *parent) : TsysFormDialogo(parent), Modo(modo)
{
    setObjectName(QStringLiteral("sysDlgParametro_geral"));
    setWindowTitle(QStringLiteral("Parâmetro Gerais"));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    disconnect(def_btnCancelar, nullptr, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysDlgParametro_geral::CloseOrCancel);

    QWidget *body = ClientArea();
    TabSet1 = new QTabBar(body);
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->addTab(QStringLiteral("Serviço"));
    TabSet1->addTab(QStringLiteral("Imobilizado"));
    Pages = new QStackedWidget(body);
    connect(TabSet1, &QTabBar::currentChanged, Pages, &QStackedWidget::setCurrentIndex);

    // "Serviço"
    auto *service = new QWidget(Pages);
    auto *grid = new QGridLayout(service);
    labPercentuais = new QLabel(QStringLiteral("Percentuais Impostos"), service);
    grid->addWidget(labPercentuais, 0, 0, 1, 2);
    auto edit = [&](const char *name, const QString &caption, int row) {
        auto *label = new QLabel(caption, service);
        auto *e = new AmountEdit(2, service);
        e->setObjectName(QString::fromLatin1(name));
        label->setBuddy(e);
        e->setAlignment(Qt::AlignRight);
        e->setMaximumWidth(90);
        grid->addWidget(label, row, 0);
        grid->addWidget(e, row, 1);
        m_rateLabels << label;
        connect(e, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        return e;
    };
    edtIRRF = edit("edtIRRF", QStringLiteral("IRRF"), 1);
    edtContSocial = edit("edtContSocial", QStringLiteral("Cont. Social"), 2);
    edtCOFINS = edit("edtCOFINS", QStringLiteral("COFINS"), 3);
    edtPIS = edit("edtPIS", QStringLiteral("PIS"), 4);
    edtINSS = edit("edtINSS", QStringLiteral("INSS"), 5);

    auto *posting = new QGroupBox(QStringLiteral("Lançamento"), service);
    auto *pl = new QGridLayout(posting);
    auto box = [&](const char *name, const QString &caption, int row) {
        auto *c = new QCheckBox(caption, posting);
        c->setObjectName(QString::fromLatin1(name));
        pl->addWidget(c, row, 0);
        return c;
    };
    chkIRRF = box("chkIRRF", QStringLiteral("IRRF"), 0);
    chkContribuicaoSocial = box("chkContribuicaoSocial", QStringLiteral("Cont. Social"), 1);
    chkCOFINS = box("chkCOFINS", QStringLiteral("COFINS"), 2);
    chkPIS = box("chkPIS", QStringLiteral("PIS"), 3);
    chkINSS = box("chkINSS", QStringLiteral("INSS"), 4);
    cboMesInicial = new QComboBox(posting);
    cboMesInicial->setObjectName(QStringLiteral("cboMesInicial"));
    cboMesFinal = new QComboBox(posting);
    cboMesFinal->setObjectName(QStringLiteral("cboMesFinal"));
    cboMesInicial->addItems(books::MonthNames());
    cboMesFinal->addItems(books::MonthNames());
    pl->addWidget(new QLabel(QStringLiteral("Mês Inicial"), posting), 0, 1);
    pl->addWidget(cboMesInicial, 1, 1);
    pl->addWidget(new QLabel(QStringLiteral("Mês Final"), posting), 2, 1);
    pl->addWidget(cboMesFinal, 3, 1);
    btnLancar = new QPushButton(QStringLiteral("&Lançar"), posting);
    btnLancar->setObjectName(QStringLiteral("btnLancar"));
    pl->addWidget(btnLancar, 4, 1);
    grid->addWidget(posting, 0, 2, 6, 1);
    grid->setColumnStretch(2, 1);
    Pages->addWidget(service);

    // "Imobilizado"
    auto *fixed = new QWidget(Pages);
    auto *fl = new QGridLayout(fixed);
    edtParcela = new QLineEdit(fixed);
    edtParcela->setObjectName(QStringLiteral("edtParcela"));
    edtParcela->setMaximumWidth(90);
    connect(edtParcela, &QLineEdit::textEdited, this, [this] { m_changed = true; });
    fl->addWidget(new QLabel(QStringLiteral("Parcela Imobilizado"), fixed), 0, 0);
    fl->addWidget(edtParcela, 0, 1);
    fl->setColumnStretch(2, 1);
    fl->setRowStretch(1, 1);
    Pages->addWidget(fixed);

    ProgressBar1 = new QProgressBar(body);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    labProgress = new QLabel(QStringLiteral("Aguarde, atualizando..."), body);
    labProgress->hide();

    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(TabSet1);
    layout->addWidget(Pages, 1);
    layout->addWidget(labProgress);
    layout->addWidget(ProgressBar1);

    if (Modo == 0) {
        setWindowTitle(QStringLiteral("Excluir impostos"));
        def_labComentario->setText(QStringLiteral("Excluir lançamento de retenções"));
        def_labDescComentario->setText(QStringLiteral("Selecione os impostos e os percentuais e clique em excluir."));
        btnLancar->setText(QStringLiteral("&Excluir"));
        labPercentuais->setEnabled(false);
        for (QLabel *l : m_rateLabels)
            l->setEnabled(false);
        for (AmountEdit *e : {edtIRRF, edtContSocial, edtCOFINS, edtPIS, edtINSS})
            e->setEnabled(false);
    } else {
        def_labComentario->setText(QStringLiteral("Lançar Parâmetro"));
        def_labDescComentario->setText(QStringLiteral("Selecione os impostos e os percentuais e clique em lançar."));
    }
    connect(btnLancar, &QPushButton::clicked, this, &TsysDlgParametro_geral::btnLancarClick);
    resize(520, 380);
}

void TsysDlgParametro_geral::FormCreate()
{
    TsysFormDialogo::FormCreate();
    const int mes = sysControl && sysControl->Mes ? sysControl->Mes : 1;
    cboMesInicial->setCurrentIndex(mes - 1);
    cboMesFinal->setCurrentIndex(mes - 1);
    const WithholdingRates rates = WithholdingEntries::LoadRates(*sysDataModules);
    edtIRRF->SetValue(rates.irrf);
    edtContSocial->SetValue(rates.contSocial);
    edtCOFINS->SetValue(rates.cofins);
    edtPIS->SetValue(rates.pis);
    edtINSS->SetValue(rates.inss);
    edtParcela->setText(QString::number(rates.parcelaImobilizado));
    TabSet1->setCurrentIndex(0);
    m_changed = false;
}

WithholdingRates TsysDlgParametro_geral::Rates() const
{
    WithholdingRates r;
    r.irrf = rateOf(edtIRRF);
    r.contSocial = rateOf(edtContSocial);
    r.cofins = rateOf(edtCOFINS);
    r.pis = rateOf(edtPIS);
    r.inss = rateOf(edtINSS);
    r.parcelaImobilizado = edtParcela->text().trimmed().toInt();
    return r;
}

WithholdingRequest TsysDlgParametro_geral::Request() const
{
    WithholdingRequest r;
    r.empresa = sysControl->Empresa;
    r.filial = sysControl->Estabelecimento;
    r.ano = sysControl->Ano;
    r.mesInicial = cboMesInicial->currentIndex() + 1;
    r.mesFinal = cboMesFinal->currentIndex() + 1;
    r.irrf = chkIRRF->isChecked();
    r.contSocial = chkContribuicaoSocial->isChecked();
    r.pis = chkPIS->isChecked();
    r.cofins = chkCOFINS->isChecked();
    r.inss = chkINSS->isChecked();
    r.rates = Rates();
    return r;
}

void TsysDlgParametro_geral::setRunning(bool on, const QString &text)
{
    m_running = on;
    m_cancelRequested = false;
    labProgress->setText(text);
    labProgress->setVisible(on);
    ProgressBar1->setVisible(on);
    def_btnCancelar->setText(on ? QStringLiteral("&Cancelar") : QStringLiteral("&Fechar"));
    btnLancar->setEnabled(!on);
}

bool TsysDlgParametro_geral::RatesReadable()
{
    // A rate that is not an amount is told by its name, never taken as 0.
    Money m;
    for (AmountEdit *e : {edtIRRF, edtContSocial, edtCOFINS, edtPIS, edtINSS})
        if (e->isEnabled() && !e->Take(m))
            return false;
    return true;
}

void TsysDlgParametro_geral::btnLancarClick()
{
    if (!RatesReadable())
        return;
    const WithholdingRequest r = Request();
    const QString refusal = WithholdingEntries::Validate(r);
    if (!refusal.isEmpty()) {
        ShowWarning(refusal);
        return;
    }
    WithholdingEntries run(*sysDataModules, *sysDataModules_Fiscal);
    run.Progress = [this](int position, int maximum) {
        ProgressBar1->setMaximum(qMax(maximum, 1));
        ProgressBar1->setValue(position);
        QCoreApplication::processEvents();
    };
    run.CancelConfirmed = [this] {
        // An end of the program asked from outside cancels without asking (termination.h).
        if (termination::Requested())
            return true;
        if (!m_cancelRequested)
            return false;
        const bool yes = ConfirmCancel ? ConfirmCancel() : Confirm(QStringLiteral("Deseja cancelar a operação?"));
        m_cancelRequested = false;
        return yes;
    };
    setRunning(true, Modo == 1 ? QStringLiteral("Aguarde, atualizando...") : QStringLiteral("Aguarde, excluindo..."));
    try {
        if (Modo == 1) {
            run.LancarRetencoes(r);
            setRunning(false, {});
            ShowInfo(QStringLiteral("Lançamentos atualizados!!!"));
        } else {
            run.ExcluirRetencoes(r);
            setRunning(false, {});
            ShowInfo(QStringLiteral("Lançamentos excluídos!!!"));
        }
    } catch (const UserAborted &e) {
        setRunning(false, {});
        if (Modo == 0)
            ShowError(QStringLiteral("Ocorreu erro ao atualizar!\r") + e.message());
    } catch (const WithholdingRefused &e) {
        setRunning(false, {});
        ShowError(e.message());
    } catch (const std::exception &e) {
        setRunning(false, {});
        ShowError(QStringLiteral("Ocorreu erro ao atualizar!\r") + QString::fromUtf8(e.what()));
    }
}

void TsysDlgParametro_geral::saveIfChanged()
{
    if (!m_changed || !RatesReadable())
        return;
    m_changed = false;
    try {
        WithholdingEntries::SaveRates(*sysDataModules, Rates());
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Ocorreu um erro ao gravar os percentuais dos impostos!\n") + QString::fromUtf8(e.what()));
    }
}

void TsysDlgParametro_geral::CloseOrCancel()
{
    if (m_running) {
        m_cancelRequested = true;
        return;
    }
    saveIfChanged();
    reject();
}

void TsysDlgParametro_geral::closeEvent(QCloseEvent *e)
{
    // A run under way keeps the screen open; its button asks to cancel instead.
    if (m_running) {
        m_cancelRequested = true;
        e->ignore();
        return;
    }
    saveIfChanged();
    TsysFormDialogo::closeEvent(e);
}

namespace {
void showModal(int modo)
{
    TCreateFormFactory factory;
    factory.FormClass = [modo](TMenuSecurity *) -> QWidget * { return new TsysDlgParametro_geral(modo); };
    factory.CreateCenteredForm(true);
}
} // namespace

void ShowLancaRetencoes()
{
    showModal(1);
}

void ShowExcluiRetencoes()
{
    showModal(0);
}
