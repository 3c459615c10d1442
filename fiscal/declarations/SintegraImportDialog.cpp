#include "fiscal/declarations/SintegraImportDialog.h"

#include "fiscal/common/ImportProblemDialog.h"
#include "fiscal/common/ImportProgress.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/SintegraImport.h"
#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/WaitCursor.h"
#include "framework/routines/DisplayFormats.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

TsysDlgImport_Export_Sintegra *sysDlgImport_Export_Sintegra = nullptr;

std::function<QString(QWidget *)> TsysDlgImport_Export_Sintegra::ChooseFile = [](QWidget *parent) {
    QFileDialog dlg(parent, QStringLiteral("Arquivo para Importação"), FileDialogStart(),
                    QStringLiteral("Arquivo de exportação (*.txt);;Todos os arquivos (*)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("exp"));
    const QString chosen =
        dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    RememberFileDialogChoice(chosen);
    return chosen;
};

std::function<void(QWidget *)> TsysDlgImport_Export_Sintegra::ShowProblems = [](QWidget *list) {
    if (auto *d = qobject_cast<QDialog *>(list))
        d->exec();
};

TsysDlgImport_Export_Sintegra::TsysDlgImport_Export_Sintegra(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgImport_Export_Sintegra"));
    setWindowTitle(QStringLiteral("Assistente de Exportação"));
    def_labComentario->setText(QStringLiteral("Importação do Sintegra"));
    def_labDescComentario->setText(QStringLiteral("Informe o arquivo do SINTEGRA e pressione 'Gravar'"));
    resize(520, 300);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 8, 12, 8);
    grid->addWidget(new QLabel(QStringLiteral("Importar dados de:"), ClientArea()), 0, 0, 1, 4);
    fleImportExport = new QLineEdit(ClientArea());
    fleImportExport->setObjectName(QStringLiteral("fleImportExport"));
    fleImportExport->setReadOnly(true);
    SpeedButton1 = new QToolButton(ClientArea());
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    grid->addWidget(fleImportExport, 1, 0, 1, 3);
    grid->addWidget(SpeedButton1, 1, 3);

    auto *lblPagto = new QLabel(QStringLiteral("Forma Pa&gto."), ClientArea());
    Cbpagamento = new QComboBox(ClientArea());
    Cbpagamento->setObjectName(QStringLiteral("Cbpagamento"));
    Cbpagamento->addItems({QStringLiteral("A vista"), QStringLiteral("A Prazo")});
    Cbpagamento->setCurrentIndex(1);
    lblPagto->setBuddy(Cbpagamento);
    grid->addWidget(lblPagto, 2, 0);
    grid->addWidget(Cbpagamento, 3, 0);

    DataInicial = new QDateEdit(ClientArea());
    DataInicial->setObjectName(QStringLiteral("DataInicial"));
    DataFinal = new QDateEdit(ClientArea());
    DataFinal->setObjectName(QStringLiteral("DataFinal"));
    for (QDateEdit *d : {DataInicial, DataFinal}) {
        d->setDisplayFormat(display::DateMask);
        d->setCalendarPopup(true);
        d->setDate(PeriodDate(false));
    }
    grid->addWidget(new QLabel(QStringLiteral("Data Inicial"), ClientArea()), 2, 1);
    grid->addWidget(DataInicial, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Data Final"), ClientArea()), 2, 2);
    grid->addWidget(DataFinal, 3, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    SpeedButton2 = new QPushButton(QStringLiteral("Gravar"), this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setAutoDefault(false);
    ButtonBar()->addWidget(SpeedButton2);
    def_btnCancelar->setText(QStringLiteral("&Fechar"));

    connect(SpeedButton1, &QToolButton::clicked, this, &TsysDlgImport_Export_Sintegra::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TsysDlgImport_Export_Sintegra::SpeedButton2Click);
}

TsysDlgImport_Export_Sintegra::~TsysDlgImport_Export_Sintegra()
{
    if (sysDlgImport_Export_Sintegra == this)
        sysDlgImport_Export_Sintegra = nullptr;
}

void TsysDlgImport_Export_Sintegra::SpeedButton1Click()
{
    const QString file = ChooseFile ? ChooseFile(this) : QString();
    if (!file.isEmpty())
        fleImportExport->setText(file);
}

void TsysDlgImport_Export_Sintegra::SpeedButton2Click()
{
    if (fleImportExport->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("Informe o caminho do arquivo!"));
        return;
    }
    if (!sysDataModules_Fiscal || !sysControl)
        return;
    TsysDlgErroImportacao *problems = NewImportProblemDialog(this);
    SintegraImport run(*sysDataModules_Fiscal, problems->List());
    run.empresa = sysControl->Empresa;
    run.filial = sysControl->Estabelecimento;
    run.usuario = sysControl->UserId;
    run.regimeNovos = TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_regime")).toInt();
    run.aPrazo = Cbpagamento->currentIndex() == 1;
    run.referencia = PeriodDate(false);
    SintegraImport::Outcome outcome;
    try {
        // The file is read and booked on this thread; the window keeps answering and "Cancelar"
        // stops the run (nothing is booked).
        ImportProgress progress(this, QStringLiteral("Importando o arquivo do SINTEGRA..."));
        run.progress = [&](qint64 done, qint64 total) { return progress.Step(done, total); };
        WaitCursor wait;
        outcome = run.Run(fleImportExport->text().trimmed());
    } catch (const SysError &e) {
        ShowError(QStringLiteral("Ocorreu um erro durante a importação! ") + e.message());
        FreeImportProblemDialog();
        return;
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Ocorreu um erro durante a importação! ") + QString::fromUtf8(e.what()));
        FreeImportProblemDialog();
        return;
    }
    // The end says what was booked: nothing after errors (the run was rolled back), the count
    // of documents otherwise, warnings or not.
    if (outcome == SintegraImport::Outcome::NoRecords) {
        ShowError(QStringLiteral("O arquivo %1 não contém registros do SINTEGRA!").arg(fleImportExport->text().trimmed()));
    } else {
        if (!problems->List().IsEmpty() && ShowProblems)
            ShowProblems(problems);
        if (outcome == SintegraImport::Outcome::RolledBack)
            ShowError(QStringLiteral("Ocorreram erros na importação: nenhum documento foi importado. Corrija o arquivo "
                                     "e importe-o de novo."));
        else
            ShowWarning(QStringLiteral("Integração Concluída !!! %1 documento(s) importado(s).").arg(run.DocumentsCreated));
    }
    FreeImportProblemDialog();
}

void ShowImportSintegra()
{
    QPointer<TsysDlgImport_Export_Sintegra> d = new TsysDlgImport_Export_Sintegra;
    d->exec();
    delete d.data();
}
