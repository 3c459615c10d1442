#include "fiscal/declarations/PgdasScreen.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TRpt_Pgdas::TRpt_Pgdas(QWidget *parent) : TsysFormReport(parent)
{
    setObjectName(QStringLiteral("Rpt_Pgdas"));
    setWindowTitle(QStringLiteral("Pgdas"));
    def_labComentario->setText(QStringLiteral("Pgdas"));
    def_labDescComentario->setText(QStringLiteral("Informe o código de acesso e o navegador e clique em 'Conectar'"));
    // Nothing here prints: the screen only starts the module.
    for (QAction *a : {def_btnVisualizar, def_btnPrinter, def_btnEdit})
        a->setEnabled(false);
    mnuDevice->setEnabled(false);

    auto *form = new QFormLayout;
    EditCodigoAcesso = new QLineEdit(clientArea);
    EditCodigoAcesso->setObjectName(QStringLiteral("EditCodigoAcesso"));
    EditCodigoAcesso->setEchoMode(QLineEdit::Password);
    EditCodigoAcesso->setMaxLength(60);
    ComboBox1 = new QComboBox(clientArea);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("chrome"), QStringLiteral("firefox")});
    Button1 = new QPushButton(QStringLiteral("Conectar"), clientArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    form->addRow(QStringLiteral("Código Acesso"), EditCodigoAcesso);
    form->addRow(QStringLiteral("Navegador"), ComboBox1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(Button1);
    buttonRow->addStretch(1);
    form->addRow(QString(), buttonRow);
    auto *box = qobject_cast<QVBoxLayout *>(clientArea->layout());
    box->addLayout(form);
    box->addStretch(1);
    connect(Button1, &QPushButton::clicked, this, &TRpt_Pgdas::Button1Click);
}

TRpt_Pgdas::~TRpt_Pgdas()
{
    endModule();
}

void TRpt_Pgdas::showEvent(QShowEvent *e)
{
    TsysFormReport::showEvent(e);
    if (!m_created) {
        m_created = true;
        FormCreate();
    }
}

void TRpt_Pgdas::FormCreate()
{
    ComboBox1->setCurrentIndex(0);
    if (!sysControl || !sysDataModules_Fiscal || !sysDataModules)
        return;
    const QDate month = PeriodDate(false);
    m_pgdas.SetCnpj(sysDataModules_Fiscal->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento, month,
                                                      QStringLiteral("FL_CGC"), QString(), true).toString());
    m_pgdas.SetCpf(sysDataModules_Fiscal->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento, month,
                                                     QStringLiteral("FL_RESPONSAVEL_CPF"), QString()).toString());
    EditCodigoAcesso->setText(pgdas::StoredAccessCode(sysDataModules->conn(), sysControl->Empresa, sysControl->Estabelecimento));
}

void TRpt_Pgdas::endModule()
{
    if (m_group > 0)
        ExternalProgramLauncher::EndProcessGroup(m_group);
    m_group = 0;
}

void TRpt_Pgdas::Button1Click()
{
    if (!sysControl || !sysDataModules)
        return;
    try {
        // The module (and the browser drivers it started) left from an earlier connection.
        endModule();
        const QDate month = PeriodDate(false);
        const Money revenue = pgdas::Revenue(sysDataModules->conn(), sysControl->Empresa, sysControl->Estabelecimento, month);
        const QString code = EditCodigoAcesso->text();
        if (code.isEmpty())
            return;
        m_pgdas.SetCodigoAcesso(code);
        pgdas::StoreAccessCode(sysDataModules->conn(), sysControl->Empresa, sysControl->Estabelecimento, code);
        ExternalProgramLauncher::Start(pgdas::Wendrax(),
                                       pgdas::Arguments(m_pgdas, ComboBox1->currentText(), month.month(), month.year(), revenue),
                                       pgdas::Environment(m_pgdas), false, &m_group);
    } catch (const SysError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TRpt_Pgdas::closeEvent(QCloseEvent *e)
{
    endModule();
    TsysFormReport::closeEvent(e);
}
