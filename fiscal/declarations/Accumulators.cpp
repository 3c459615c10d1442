#include "fiscal/declarations/Accumulators.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/register/AmountEdit.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QList<AccumulatorKind> &AccumulatorKinds()
{
    static const QList<AccumulatorKind> kinds = {
        {"00", QStringLiteral("Grande Total, Redução Z ( Anual )"), true, QStringLiteral("Redução Z"),
         QStringLiteral("Grande Total")},
        {"01", QStringLiteral("Compras/Aquisições Acumuladas ( SIMBAHIA )"), false, QString(),
         QStringLiteral("Compras/Aquisições Acumuladas ( SIMBAHIA )")},
        {"02", QStringLiteral("Receita Bruta Acumulada ( SIMBAHIA )"), false, QString(),
         QStringLiteral("Receita Bruta Acumulada ( SIMBAHIA )")},
        {"03", QStringLiteral("Alíquota/Valor SIMBAHIA Receita Bruta Ajustada"), false, QStringLiteral("Alíquota"),
         QStringLiteral("Receita Bruta Ajustada(SIMBAHIA)")},
        {"04", QStringLiteral("Dedução Emprego SIMBAHIA"), false, QString(), QStringLiteral("Dedução Emprego (SIMBAHIA)")},
        {"05", QStringLiteral("Alíquota/Receita Bruta ( SIMPLES )"), false, QStringLiteral("Alíquota"),
         QStringLiteral("Receita Bruta ( SIMPLES )")},
        {"06", QStringLiteral("Faturamento Bruto do Ano Anterior"), true, QString(),
         QStringLiteral("Faturamento Bruto do Ano Anterior")},
    };
    return kinds;
}

const AccumulatorKind &AccumulatorKindOf(const QString &code)
{
    for (const AccumulatorKind &k : AccumulatorKinds())
        if (k.code == code)
            return k;
    return AccumulatorKinds().first();
}

QDate AccumulatorDate(const QString &kind, int year, int month)
{
    if (AccumulatorKindOf(kind).yearly)
        return QDate(year - 1, 12, 1);
    return QDate(year, month, 1);
}

QList<int> AccumulatorYears(int workYear)
{
    QList<int> years;
    for (int y = 1999; y <= qMax(workYear + 1, 2005); ++y)
        years << y;
    return years;
}

// ---- the editor ----------------------------------------------------------------------------

AccumulatorEditor::AccumulatorEditor(TsysDataModules_Fiscal &module, int empresa, int filial)
    : m_module(module), m_empresa(empresa), m_filial(filial)
{
}

void AccumulatorEditor::Flush()
{
    if (!m_pending)
        return;
    m_module.Set_SaldoFilial(m_empresa, m_filial, m_kind, m_date, m_first, m_second);
    m_pending = false;
}

void AccumulatorEditor::Locate(const QString &kind, int year, int month)
{
    Flush();
    const QDate date = AccumulatorDate(kind, year, month);
    const TsysDataModules_Fiscal::SaldoFilial s = m_module.Get_SaldoFilial(m_empresa, m_filial, kind, date);
    m_kind = kind;
    m_date = date;
    m_first = s.aliquota;
    m_second = s.valor;
}

void AccumulatorEditor::Edit(Money first, Money second)
{
    if (first == m_first && second == m_second)
        return;
    m_first = first;
    m_second = second;
    m_pending = true;
}

// ---- the dialog ----------------------------------------------------------------------------

TsysDlgAcumulador::TsysDlgAcumulador(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgAcumulador"));
    setWindowTitle(QStringLiteral("Acumuladores"));
    resize(460, 330);
    def_labComentario->setText(QStringLiteral("Alterando acumuladores"));
    def_labDescComentario->setText(QStringLiteral("Informe o mês e ano e altere os acumuladores."));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    // "&Fechar" stores a pending edit before the base dialog closes.
    disconnect(def_btnCancelar, &QPushButton::clicked, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysDlgAcumulador::def_btnCancelarClick);

    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 4, 8, 4);

    auto *period = new QGroupBox(QStringLiteral("Ano/Mês"), ClientArea());
    auto *pl = new QHBoxLayout(period);
    cboAno = new QComboBox(period);
    cboAno->setObjectName(QStringLiteral("cboAno"));
    const int workYear = sysControl && sysControl->Ano ? sysControl->Ano : QDate::currentDate().year();
    for (int y : AccumulatorYears(workYear))
        cboAno->addItem(QString::number(y), y);
    cboMes = new QComboBox(period);
    cboMes->setObjectName(QStringLiteral("cboMes"));
    cboMes->addItems(CompanySelection::MonthNames());
    pl->addWidget(cboAno);
    pl->addWidget(cboMes, 1);
    layout->addWidget(period);

    auto *kindBox = new QGroupBox(QStringLiteral("Acumulador"), ClientArea());
    auto *kl = new QHBoxLayout(kindBox);
    cboAcumulador = new QComboBox(kindBox);
    cboAcumulador->setObjectName(QStringLiteral("cboAcumulador"));
    for (const AccumulatorKind &k : AccumulatorKinds())
        cboAcumulador->addItem(k.caption, k.code);
    kl->addWidget(cboAcumulador);
    layout->addWidget(kindBox);

    auto *values = new QGroupBox(QStringLiteral("Valores"), ClientArea());
    auto *vl = new QGridLayout(values);
    lblVl1 = new QLabel(values);
    // The first value keeps the money type's four decimals (a rate); the second is stored with two.
    edit1 = new AmountEdit(4, values);
    edit1->setObjectName(QStringLiteral("edit1"));
    lblVl1->setBuddy(edit1);
    lblVl2 = new QLabel(values);
    edit2 = new AmountEdit(2, values);
    edit2->setObjectName(QStringLiteral("edit2"));
    lblVl2->setBuddy(edit2);
    vl->addWidget(lblVl1, 0, 0);
    vl->addWidget(edit1, 0, 1);
    vl->addWidget(lblVl2, 1, 0);
    vl->addWidget(edit2, 1, 1);
    vl->setColumnStretch(1, 1);
    layout->addWidget(values);
    layout->addStretch();
}

TsysDlgAcumulador::~TsysDlgAcumulador()
{
    // The base class hides the dialog as it goes, and the edit losing its focus then would tell
    // an editor that is gone: the edits stop telling this dialog first.
    edit1->disconnect(this);
    edit2->disconnect(this);
    delete m_editor;
    m_editor = nullptr;
}

void TsysDlgAcumulador::FormCreate()
{
    TsysFormDialogo::FormCreate();
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    m_editor = new AccumulatorEditor(*sysDataModules_Fiscal, sysControl ? sysControl->Empresa : 0,
                                     sysControl ? sysControl->Estabelecimento : 0);
    const QDate last = PeriodDate(true);
    cboAno->setCurrentIndex(cboAno->findData(last.year()));
    cboMes->setCurrentIndex(sysControl && sysControl->Mes >= 1 ? sysControl->Mes - 1 : 0);
    cboAcumulador->setCurrentIndex(0);
    connect(cboAno, &QComboBox::currentIndexChanged, this, &TsysDlgAcumulador::LocateAcumulador);
    connect(cboMes, &QComboBox::currentIndexChanged, this, &TsysDlgAcumulador::LocateAcumulador);
    connect(cboAcumulador, &QComboBox::currentIndexChanged, this, &TsysDlgAcumulador::ChangeAcumulador);
    connect(edit1, &QLineEdit::editingFinished, this, &TsysDlgAcumulador::ValuesEdited);
    connect(edit2, &QLineEdit::editingFinished, this, &TsysDlgAcumulador::ValuesEdited);
    ChangeAcumulador();
}

QString TsysDlgAcumulador::SelectedKind() const
{
    return cboAcumulador->currentData().toString();
}

void TsysDlgAcumulador::ChangeAcumulador()
{
    const AccumulatorKind &k = AccumulatorKindOf(SelectedKind());
    const bool first = !k.firstCaption.isEmpty();
    lblVl1->setVisible(first);
    edit1->setVisible(first);
    lblVl1->setText(k.firstCaption);
    lblVl2->setText(k.secondCaption);
    LocateAcumulador();
}

void TsysDlgAcumulador::LocateAcumulador()
{
    if (!m_editor)
        return;
    ValuesEdited();   // a value still being typed belongs to the period on screen
    try {
        const int year = cboAno->currentIndex() >= 0 ? cboAno->currentData().toInt()
                                                     : (sysControl ? sysControl->Ano : QDate::currentDate().year());
        m_editor->Locate(SelectedKind(), year, cboMes->currentIndex() + 1);
    } catch (const SysError &e) {
        ShowError(e.message());
    }
    ShowValues();
}

void TsysDlgAcumulador::ShowValues()
{
    m_showing = true;
    edit1->SetValue(m_editor->First());
    edit2->SetValue(m_editor->Second());
    m_showing = false;
}

void TsysDlgAcumulador::ValuesEdited()
{
    if (m_showing || !m_editor)
        return;
    // Only what was typed over the values shown counts: the edits are read as every amount of
    // the system is ("1.234,56", "1234.56"), and one that is not an amount is told by its name.
    if (!edit1->Typed() && !edit2->Typed())
        return;
    Money first = m_editor->First();
    Money second = m_editor->Second();
    QString message;
    if (!edit1->Read(first, &message) || !edit2->Read(second, &message)) {
        ShowError(message);
        ShowValues();
        return;
    }
    m_editor->Edit(first, second);
    ShowValues();   // the values as read: "1.500" shows as 1.500,00
}

void TsysDlgAcumulador::def_btnCancelarClick()
{
    if (m_editor) {
        ValuesEdited();
        try {
            m_editor->Flush();
        } catch (const SysError &e) {
            // The edit stays on screen: closing would lose it.
            ShowError(e.message());
            return;
        }
    }
    TsysFormDialogo::def_btnCancelarClick();
}
