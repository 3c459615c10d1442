#include "fiscal/declarations/DmsDialog.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DmsFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "fiscal/books/BookNames.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TsysDlgDMS::TsysDlgDMS(QWidget *parent) : FileRunDialog(parent)
{
    setObjectName(QStringLiteral("sysDlgDMS"));
    setWindowTitle(QStringLiteral("DMS"));
    resize(560, 360);
    def_labComentario->setText(QStringLiteral("DMS - Declaração Mensal de Serviços"));
    def_labDescComentario->setText(QStringLiteral("Informe abaixo os dados para gerar a DMS."));

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(8, 4, 8, 4);

    GroupBoxMes = new QGroupBox(QStringLiteral("Mês"), ClientArea());
    GroupBoxMes->setObjectName(QStringLiteral("GroupBoxMes"));
    def_cboMes = new QComboBox(GroupBoxMes);
    def_cboMes->setObjectName(QStringLiteral("def_cboMes"));
    def_cboMes->addItems(books::MonthNames());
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

    AddBusyNote(grid, 2);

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

void TsysDlgDMS::WriteDMS()
{
    if (Running() || !sysDataModules_Fiscal || !sysDataModules || !sysControl)
        return;
    DmsOptions o;
    o.empresa = sysControl->Empresa;
    o.filial = sysControl->Estabelecimento;
    o.ano = sysControl->Ano;
    o.mes = def_cboMes->currentIndex() + 1;
    o.folder = EditArquivo->text().trimmed();
    o.tipoServico = ServiceType();

    DmsFile writer(sysDataModules->conn(), *sysDataModules_Fiscal);
    RunFile(
        {btnDMS, GroupBoxMes, gbFile},
        [&](const std::function<bool()> &keepGoing) {
            writer.KeepGoing = keepGoing;
            return writer.Write(o) == DmsFile::Result::Done;
        },
        QStringLiteral("DMS gerada com SUCESSO !"));
}
