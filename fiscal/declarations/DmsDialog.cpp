#include "fiscal/declarations/DmsDialog.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DmsFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "fiscal/books/BookNames.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

TsysDlgDMS::TsysDlgDMS(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgDMS"));
    setWindowTitle(QStringLiteral("DMS"));
    resize(560, 360);
    def_labComentario->setText(QStringLiteral("DMS - Declaração Mensal de Serviços"));
    def_labDescComentario->setText(QStringLiteral("Informe abaixo os dados para gerar a DMS."));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    disconnect(def_btnCancelar, nullptr, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysDlgDMS::def_btnCancelarClick);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(8, 4, 8, 4);

    GroupBoxMes = new QGroupBox(QStringLiteral("Mês"), ClientArea());
    GroupBoxMes->setObjectName(QStringLiteral("GroupBoxMes"));
    def_cboMes = new QComboBox(GroupBoxMes);
    def_cboMes->setObjectName(QStringLiteral("def_cboMes"));
    for (int m = 1; m <= 12; ++m)
        def_cboMes->addItem(books::MonthNames().at(m - 1));
    (new QHBoxLayout(GroupBoxMes))->addWidget(def_cboMes);
    grid->addWidget(GroupBoxMes, 0, 0);

    gbTipoServico = new QGroupBox(QStringLiteral("Tipo do Serviço Prestado"), ClientArea());
    gbTipoServico->setObjectName(QStringLiteral("gbTipoServico"));
    cboTipoServico = new QComboBox(gbTipoServico);
    cboTipoServico->setObjectName(QStringLiteral("cboTipoServico"));
    cboTipoServico->addItems(dms::ServiceTypes());
    (new QHBoxLayout(gbTipoServico))->addWidget(cboTipoServico);
    grid->addWidget(gbTipoServico, 0, 1);
    grid->setColumnStretch(1, 1);

    gbFile = new QGroupBox(QStringLiteral("&Local do Arquivo ( não especificar o nome do arquivo )"), ClientArea());
    gbFile->setObjectName(QStringLiteral("gbFile"));
    EditArquivo = new QLineEdit(gbFile);
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    (new QHBoxLayout(gbFile))->addWidget(EditArquivo);
    grid->addWidget(gbFile, 1, 0, 1, 2);

    LabelMsg = new QLabel(QStringLiteral("Por favor aguarde...isso pode levar alguns minutos."), ClientArea());
    LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
    Animate = new QProgressBar(ClientArea());
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setRange(0, 0);   // a busy indicator, no figure
    Animate->setTextVisible(false);
    grid->addWidget(LabelMsg, 2, 0, 1, 2);
    grid->addWidget(Animate, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    LabelMsg->setVisible(false);
    Animate->setVisible(false);

    btnDMS = new QPushButton(QStringLiteral("Gerar DMS"), this);
    btnDMS->setObjectName(QStringLiteral("btnDMS"));
    btnDMS->setAutoDefault(false);
    ButtonBar()->addWidget(btnDMS);
    connect(btnDMS, &QPushButton::clicked, this, &TsysDlgDMS::btnDMSClick);

    def_cboMes->setCurrentIndex(sysControl && sysControl->Mes >= 1 && sysControl->Mes <= 12 ? sysControl->Mes - 1 : 0);
    // The user's own folder: the file's name is made from the branch and the period.
    EditArquivo->setText(QDir::homePath());
}

QString TsysDlgDMS::ServiceType() const
{
    return cboTipoServico->currentText().left(2);
}

void TsysDlgDMS::btnDMSClick()
{
    WriteDMS();
}

void TsysDlgDMS::setRunning(bool running)
{
    m_running = running;
    LabelMsg->setVisible(running);
    Animate->setVisible(running);
    for (QWidget *w : std::initializer_list<QWidget *>{btnDMS, GroupBoxMes, gbFile})
        w->setEnabled(!running);
}

bool TsysDlgDMS::KeepGoing()
{
    QApplication::processEvents();
    return m_running;
}

void TsysDlgDMS::WriteDMS()
{
    if (m_running || !sysDataModules_Fiscal || !sysDataModules || !sysControl)
        return;
    DmsOptions o;
    o.empresa = sysControl->Empresa;
    o.filial = sysControl->Estabelecimento;
    o.ano = sysControl->Ano;
    o.mes = def_cboMes->currentIndex() + 1;
    o.folder = EditArquivo->text().trimmed();
    o.tipoServico = ServiceType();

    DmsFile writer(sysDataModules->conn(), *sysDataModules_Fiscal);
    QElapsedTimer pump;
    pump.start();
    writer.KeepGoing = [&] {
        // Let the window answer (the cancel button among others) a few times a second.
        if (pump.elapsed() > 50) {
            pump.restart();
            return KeepGoing();
        }
        return m_running;
    };
    setRunning(true);
    try {
        const auto result = writer.Write(o);
        setRunning(false);
        if (result == DmsFile::Result::Done)
            ShowWarning(QStringLiteral("DMS gerada com SUCESSO !"));
    } catch (const SysError &e) {
        setRunning(false);
        ShowError(e.message());
    } catch (const std::exception &e) {
        setRunning(false);
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TsysDlgDMS::def_btnCancelarClick()
{
    if (!m_running) {
        TsysFormDialogo::def_btnCancelarClick();
        return;
    }
    if (Confirm(QStringLiteral("Deseja cancelar a operação ?")))
        m_running = false;
}

void TsysDlgDMS::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    TsysFormDialogo::closeEvent(e);
}
