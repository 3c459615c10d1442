#pragma once
// TsysDlgErroImportacao, "Resumo da validação": the import problem list (ImportProblemList.h)
// of the current run, shown as a list with an error or warning picture per line, with
// "&Salvar" to save it as text and "&Fechar", which hides the dialog and never frees it.
//
// The global sysDlgErroImportacao holds the current run's dialog: the SINTEGRA import, the
// fiscal import and the integration runs create it there (NewImportProblemDialog), add their
// lines to its List(), and show it when it holds lines.

#include "fiscal/common/ImportProblemList.h"
#include "framework/mainwin/DialogForm.h"

#include <functional>

class QListWidget;
class QPushButton;

class TsysDlgErroImportacao : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgErroImportacao(QWidget *parent = nullptr);
    ~TsysDlgErroImportacao() override;

    QListWidget *lstErros;
    QPushButton *btnSalvar;

    ImportProblemList &List() { return m_list; }
    const ImportProblemList &List() const { return m_list; }

    void AddMessage(const QString &key, const QString &text, int kind);
    int ErrorCount() const { return m_list.ErrorCount(); }
    int WarningCount() const { return m_list.WarningCount(); }
    // The list view shows what the list holds now (a run adds through List()).
    void Refresh();

    // "&Salvar": asks for the file (default "Erros.txt") and writes it; a failure is reported
    // and any earlier file stays.
    void btnSalvarClick();

    // The save-file question; tests replace it. Empty means cancelled.
    static std::function<QString(QWidget *parent)> ChooseSaveFile;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    ImportProblemList m_list;
};

// The current run's dialog (null between runs).
extern TsysDlgErroImportacao *sysDlgErroImportacao;

// Frees the previous run's dialog and creates a new, empty one into sysDlgErroImportacao.
TsysDlgErroImportacao *NewImportProblemDialog(QWidget *parent = nullptr);
// Frees the current run's dialog.
void FreeImportProblemDialog();
