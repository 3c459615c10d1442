#include "fiscal/exchange/NfeImportDialog.h"

#include "fiscal/common/ImportProgress.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/MessageBoxParent.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/WaitCursor.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolButton>

#include <optional>

NfeImport::NfeImport(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario, NfeSession *session)
    : m_fiscal(fiscal), m_empresa(empresa), m_filial(filial), m_usuario(usuario),
      m_session(session && session->IsFor(fiscal, empresa, filial, usuario) ? session : nullptr)
{
}

// The branch is the invoice's recipient and another its issuer (its CNPJ in the month of the
// emission, as the session last read it); the posting decides again and refuses what is neither.
bool NfeImport::isSupplierInvoice(const NfeDocument &doc)
{
    const QDate emissao = QDate::fromString(doc.identificacao.DataEmissao.left(10), Qt::ISODate);
    if (!emissao.isValid())
        return false;
    const QString own =
        m_session ? m_session->BranchCnpj(emissao)
                  : OnlyDigits(m_fiscal.Get_Filial(m_empresa, m_filial, QDate(emissao.year(), emissao.month(), 1),
                                                   QStringLiteral("FL_CGC"), QString(), true).toString());
    return !own.isEmpty() && OnlyDigits(doc.destinatario.Cnpj) == own && OnlyDigits(doc.emitente.Cnpj) != own;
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
    // With the session's kept CNPJ of the branch the booking checks that the invoice is still
    // what was decided here; when the branch's CNPJ changed meanwhile, the decision is made
    // again with the one the booking read.
    for (int attempt = 1;; ++attempt) {
        std::optional<TLoadNfe> made;
        if (m_session)
            made.emplace(*m_session);
        else
            made.emplace(m_fiscal, m_empresa, m_filial, m_usuario);
        TLoadNfe &load = *made;
        load.regimeNovos = regimeNovos;
        load.pessoaPadrao = pessoaPadrao;
        if (chooseEntryCfops) {
            const bool supplier = isSupplierInvoice(doc);
            if (m_session && attempt < 3)
                load.presumedSupplierInvoice = supplier;
            if (supplier) {
                QList<TLoadNfe::EntryChoice> choices = TLoadNfe::EntryChoices(doc);
                if (!choices.isEmpty()) {
                    if (!chooseEntryCfops(choices)) {
                        r.kind = NfeImportResult::Refused;
                        r.message = QStringLiteral("Importação cancelada: nada foi lançado.");
                        return r;
                    }
                    for (const TLoadNfe::EntryChoice &c : choices)
                        load.entryCfops.insert(c.item, c.entryCfop);
                }
            }
        }
        try {
            r.outcome = load.PostNfe(doc, r.fileName);
            break;
        } catch (const TLoadNfe::BranchChanged &) {
            continue;
        } catch (const SysError &e) {
            r.kind = NfeImportResult::Refused;
            r.message = e.message();
            return r;
        } catch (const std::exception &e) {
            r.kind = NfeImportResult::Refused;
            r.message = QString::fromUtf8(e.what());
            return r;
        }
    }
    r.kind = NfeImportResult::Posted;
    r.message = QStringLiteral("Importação gerada com sucesso !");
    if (!doc.textosTrocados.isEmpty())
        r.message += QStringLiteral("\nCaracteres que a página de código 1252 não tem foram trocados por \"?\" em: %1.")
                         .arg(doc.textosTrocados.join(QStringLiteral(", ")));
    return r;
}

std::function<QString(QWidget *)> TSysGerarNfe::ChooseFile = [](QWidget *parent) {
    // An import: the dialog said "Exportação" and opened in the program's folder.
    QFileDialog dlg(parent, QStringLiteral("Arquivo para Importação"), FileDialogStart(),
                    QStringLiteral("Todos os arquivos (*.*);;Arquivos de Exportação(*.txt) (*.xml)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("exp"));
    dlg.selectNameFilter(QStringLiteral("Arquivos de Exportação(*.txt) (*.xml)"));
    const QString chosen =
        dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    RememberFileDialogChoice(chosen);
    return chosen;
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
    if (!m_session
        || !m_session->IsFor(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento, sysControl->UserId))
        m_session = std::make_unique<NfeSession>(*sysDataModules_Fiscal, sysControl->Empresa,
                                                 sysControl->Estabelecimento, sysControl->UserId);
    NfeImport run(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento, sysControl->UserId,
                  m_session.get());
    run.regimeNovos = TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_regime")).toInt();
    run.pessoaPadrao =
        TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_representante")).toInt();
    NfeImportResult r;
    {
        // The file is read on this thread; the window keeps answering and the user may stop a
        // file that takes long.
        ImportProgress progress(this, QStringLiteral("Lendo o arquivo da nota..."));
        std::optional<WaitCursor> wait(std::in_place);
        // The question opens over the progress, which stays up beneath it: the progress is
        // modal to this window and shows by itself half a second into the import, so a dialog of
        // this window's own would be frozen under it. The question is the progress's own window
        // instead, answering while the import waits for it.
        run.chooseEntryCfops = [this, &progress, &wait](QList<TLoadNfe::EntryChoice> &choices) {
            wait.reset();
            progress.Step(1, 1);   // the file is read
            progress.Dialog()->setLabelText(QStringLiteral("Aguardando a conferência do CFOP de entrada..."));
            progress.Show();
            const bool chosen = ChooseEntryCfops ? ChooseEntryCfops(progress.Dialog(), choices) : true;
            progress.Dialog()->setLabelText(QStringLiteral("Lançando a nota..."));
            wait.emplace();
            return chosen;
        };
        r = run.Run(edit->text(), [&](qint64 done, qint64 total) { return progress.Step(done, total); });
    }
    edit->setText(r.fileName);
    // Over this dialog, whichever window was active when the progress went.
    switch (r.kind) {
    case NfeImportResult::NoFile:
    case NfeImportResult::Posted:
        ShowInfo(this, r.message);
        break;
    case NfeImportResult::NotRead:
    case NfeImportResult::Refused:
        ShowError(this, r.message);
        break;
    }
}

void ShowGerarNfe()
{
    QPointer<TSysGerarNfe> d = new TSysGerarNfe;
    d->exec();
    delete d.data();
}

std::function<bool(QWidget *, QList<TLoadNfe::EntryChoice> &)> TSysGerarNfe::ChooseEntryCfops =
    [](QWidget *parent, QList<TLoadNfe::EntryChoice> &choices) {
        EntryCfopDialog d(choices, parent);
        if (d.exec() != QDialog::Accepted)
            return false;
        choices = d.Choices();
        return true;
    };

EntryCfopDialog::EntryCfopDialog(const QList<TLoadNfe::EntryChoice> &choices, QWidget *parent)
    : QDialog(parent), m_choices(choices)
{
    setWindowTitle(QStringLiteral("CFOP de entrada"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Confira o CFOP de entrada de cada item da nota do fornecedor; "
                                                "a última coluna pode ser alterada."),
                                 this));
    grid = new QTableWidget(int(choices.size()), 3, this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("CFOP do emitente"), QStringLiteral("CFOP de entrada")});
    for (int row = 0; row < choices.size(); ++row) {
        const TLoadNfe::EntryChoice &c = choices[row];
        auto fixed = [](const QString &text) {
            auto *item = new QTableWidgetItem(text);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            return item;
        };
        grid->setItem(row, 0, fixed(c.item));
        grid->setItem(row, 1, fixed(sintegra::FormatCFOP(c.exitCfop)));
        grid->setItem(row, 2, new QTableWidgetItem(sintegra::FormatCFOP(c.entryCfop)));
    }
    grid->verticalHeader()->hide();
    grid->resizeColumnsToContents();
    grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnImportar = new QPushButton(QStringLiteral("Importar"), this);
    btnImportar->setObjectName(QStringLiteral("btnImportar"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    buttons->addWidget(btnImportar);
    buttons->addWidget(btnCancelar);
    layout->addLayout(buttons);
    connect(btnImportar, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 300);
}

QList<TLoadNfe::EntryChoice> EntryCfopDialog::Choices() const
{
    QList<TLoadNfe::EntryChoice> out = m_choices;
    for (int row = 0; row < out.size(); ++row)
        out[row].entryCfop = OnlyDigits(grid->item(row, 2)->text());
    return out;
}
