#include "fiscal/common/ImportProblemDialog.h"

#include "framework/routines/Errors.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TsysDlgErroImportacao *sysDlgErroImportacao = nullptr;

std::function<QString(QWidget *)> TsysDlgErroImportacao::ChooseSaveFile = [](QWidget *parent) {
    QFileDialog dlg(parent, QStringLiteral("Gravar arquivo de erros"), FileDialogStart(QStringLiteral("Erros.txt")),
                    QStringLiteral("TXT (*.txt)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(FileDialogStart(QStringLiteral("Erros.txt")));
    const QString chosen =
        dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    RememberFileDialogChoice(chosen);
    return chosen;
};

TsysDlgErroImportacao::TsysDlgErroImportacao(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgErroImportacao"));
    // Closing hides the list: the run's caller frees it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A normal window, not one that stays over the others.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Resumo da validação"));
    resize(560, 380);
    def_labComentario->setText(QStringLiteral("Listagem dos eventos"));
    def_labDescComentario->setText(
        QStringLiteral("Descrição dos eventos erros ocorridos durante a operação de exportação/importação"));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));

    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 4, 8, 4);
    lstErros = new QListWidget(ClientArea());
    lstErros->setObjectName(QStringLiteral("lstErros"));
    lstErros->setFrameShape(QFrame::NoFrame);
    lstErros->setWordWrap(true);
    layout->addWidget(lstErros);

    btnSalvar = new QPushButton(QStringLiteral("&Salvar"), this);
    btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
    btnSalvar->setToolTip(QStringLiteral("Gravar arquivo texto"));
    btnSalvar->setAutoDefault(false);
    ButtonBar()->addWidget(btnSalvar);
    connect(btnSalvar, &QPushButton::clicked, this, &TsysDlgErroImportacao::btnSalvarClick);
}

TsysDlgErroImportacao::~TsysDlgErroImportacao()
{
    if (sysDlgErroImportacao == this)
        sysDlgErroImportacao = nullptr;
}

void TsysDlgErroImportacao::AddMessage(const QString &key, const QString &text, int kind)
{
    m_list.AddMessage(key, text, kind);
    Refresh();
}

void TsysDlgErroImportacao::Refresh()
{
    lstErros->clear();
    const QIcon error = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const ImportProblemList::Line &l : m_list.Lines()) {
        auto *item = new QListWidgetItem(l.text, lstErros);
        if (l.kind == ImportProblemList::Error)
            item->setIcon(error);
        else if (l.kind == ImportProblemList::Warning)
            item->setIcon(warning);
        item->setData(Qt::UserRole, l.kind);
    }
}

void TsysDlgErroImportacao::btnSalvarClick()
{
    const QString fileName = ChooseSaveFile ? ChooseSaveFile(this) : QString();
    if (fileName.isEmpty())
        return;
    try {
        m_list.SaveToFile(fileName);
    } catch (const SysError &e) {
        ShowError(e.message());
    }
}

void TsysDlgErroImportacao::showEvent(QShowEvent *e)
{
    Refresh();
    TsysFormDialogo::showEvent(e);
}

void TsysDlgErroImportacao::done(int result)
{
    // Hides and ends a modal show; the dialog stays for the caller to free.
    QDialog::done(result);
}

void TsysDlgErroImportacao::closeEvent(QCloseEvent *e)
{
    e->accept();
    hide();
}

TsysDlgErroImportacao *NewImportProblemDialog(QWidget *parent)
{
    FreeImportProblemDialog();
    sysDlgErroImportacao = new TsysDlgErroImportacao(parent);
    return sysDlgErroImportacao;
}

void FreeImportProblemDialog()
{
    delete sysDlgErroImportacao;
    sysDlgErroImportacao = nullptr;
}
