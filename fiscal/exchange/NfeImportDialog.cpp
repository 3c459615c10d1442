#include "fiscal/exchange/NfeImportDialog.h"

#include "fiscal/common/ImportProgress.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/WaitCursor.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

NfeImport::NfeImport(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario)
    : m_fiscal(fiscal), m_empresa(empresa), m_filial(filial), m_usuario(usuario)
{
}

NfeImportResult NfeImport::Run(const QString &typedName, const NfeReader::Progress &progress)
{
    NfeImportResult r;
    // A name pasted from the file manager comes in double quotes.
    r.fileName = ReplaceAll(QStringLiteral("\""), QString(), typedName);
    if (r.fileName.isEmpty()) {
        r.message = QStringLiteral("Importação não foi gerada verifique o Arquivo selecionado!");
        return r;
    }
    NfeDocument doc;
    const NfeReadResult read = NfeReader::LoadXML(r.fileName, doc, progress);
    if (!read.ok) {
        r.kind = NfeImportResult::NotRead;
        r.message = QStringLiteral("Não foi possivel Carregar o arquivo xml\n") + read.reason;
        return r;
    }
    TLoadNfe load(m_fiscal, m_empresa, m_filial, m_usuario);
    load.regimeNovos = regimeNovos;
    load.pessoaPadrao = pessoaPadrao;
    try {
        r.outcome = load.PostNfe(doc, r.fileName);
    } catch (const SysError &e) {
        r.kind = NfeImportResult::Refused;
        r.message = e.message();
        return r;
    } catch (const std::exception &e) {
        r.kind = NfeImportResult::Refused;
        r.message = QString::fromUtf8(e.what());
        return r;
    }
    r.kind = NfeImportResult::Posted;
    r.message = QStringLiteral("Importação gerada com sucesso !");
    if (!doc.textosTrocados.isEmpty())
        r.message += QStringLiteral("\nCaracteres que a página de código 1252 não tem foram trocados por \"?\" em: %1.")
                         .arg(doc.textosTrocados.join(QStringLiteral(", ")));
    return r;
}

std::function<QString(QWidget *)> TSysGerarNfe::ChooseFile = [](QWidget *parent) {
    QFileDialog dlg(parent, QStringLiteral("Arquivo para Exportação"), QString(),
                    QStringLiteral("Todos os arquivos (*.*);;Arquivos de Exportação(*.txt) (*.xml)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("exp"));
    dlg.selectNameFilter(QStringLiteral("Arquivos de Exportação(*.txt) (*.xml)"));
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
};

TSysGerarNfe::TSysGerarNfe(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("SysGerarNfe"));
    setWindowTitle(QStringLiteral("Importar Nfe"));
    def_labComentario->setText(QStringLiteral("Importação Nfe (Nota Fiscal Eletrônica)"));
    def_labDescComentario->setText(QStringLiteral("Selecione o arquivo XML da nota e pressione 'Importar'"));
    resize(520, 190);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 8, 12, 8);
    Label13 = new QLabel(QStringLiteral("Selecionar &Arquivo"), ClientArea());
    Label13->setObjectName(QStringLiteral("Label13"));
    edit = new QLineEdit(ClientArea());
    edit->setObjectName(QStringLiteral("edit"));
    Label13->setBuddy(edit);
    btnProcurar = new QToolButton(ClientArea());
    btnProcurar->setObjectName(QStringLiteral("btnProcurar"));
    btnProcurar->setText(QStringLiteral("..."));
    btnProcurar->setToolTip(QStringLiteral("Procurar o arquivo"));
    grid->addWidget(Label13, 0, 0, 1, 2);
    grid->addWidget(edit, 1, 0);
    grid->addWidget(btnProcurar, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    BtImportar = new QPushButton(QStringLiteral("Importar"), this);
    BtImportar->setObjectName(QStringLiteral("BtImportar"));
    BtImportar->setAutoDefault(false);
    ButtonBar()->addWidget(BtImportar);

    connect(btnProcurar, &QToolButton::clicked, this, &TSysGerarNfe::ProcurarClick);
    connect(BtImportar, &QPushButton::clicked, this, &TSysGerarNfe::BtImportarClick);
}

void TSysGerarNfe::ProcurarClick()
{
    const QString file = ChooseFile ? ChooseFile(this) : QString();
    if (!file.isEmpty())
        edit->setText(file);
}

void TSysGerarNfe::BtImportarClick()
{
    if (!sysDataModules_Fiscal || !sysControl)
        return;
    NfeImport run(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento, sysControl->UserId);
    run.regimeNovos = TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_regime")).toInt();
    run.pessoaPadrao =
        TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_representante")).toInt();
    NfeImportResult r;
    {
        // The file is read on this thread; the window keeps answering and the user may stop a
        // file that takes long.
        ImportProgress progress(this, QStringLiteral("Lendo o arquivo da nota..."));
        WaitCursor wait;
        r = run.Run(edit->text(), [&](qint64 done, qint64 total) { return progress.Step(done, total); });
    }
    edit->setText(r.fileName);
    switch (r.kind) {
    case NfeImportResult::NoFile:
    case NfeImportResult::Posted:
        ShowInfo(r.message);
        break;
    case NfeImportResult::NotRead:
    case NfeImportResult::Refused:
        ShowError(r.message);
        break;
    }
}

void ShowGerarNfe()
{
    QPointer<TSysGerarNfe> d = new TSysGerarNfe;
    d->exec();
    delete d.data();
}
