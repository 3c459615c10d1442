#pragma once
// TFirstStartDlg, the first start: no configuration and no database anywhere. The program makes the
// embedded database in the user's data folder and asks here for the first company, its head
// office and the supervisor who will log in. TFirstStartProgress shows what is being done while
// the database is made.

#include "framework/setup/DatabaseSetup.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QLabel;
class QProgressBar;

class TFirstStartDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TFirstStartDlg(QWidget *parent = nullptr);

    QLineEdit *edtEmpresa = nullptr;
    QLineEdit *edtFilial = nullptr;
    QLineEdit *edtLogin = nullptr;
    QLineEdit *edtSenha = nullptr;
    QLineEdit *edtConfirma = nullptr;
    QLabel *lblErro = nullptr;

    FirstStartAnswers answers() const;

    void accept() override;
};

// "Criando o banco de dados": the step being done and a bar of the steps done, shown from the
// moment the user pressed "Criar" until the database is made. Each step lets the window paint
// itself (user input is held back: nothing may be clicked meanwhile).
class TFirstStartProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TFirstStartProgress(QWidget *parent = nullptr);

    QLabel *lblPasso = nullptr;
    QProgressBar *prgPassos = nullptr;

    // A step: its text, the steps done and the steps of the whole run (0: not known yet).
    void ShowStep(const QString &step, int done, int total);
    // ShowStep as the set-up's progress.
    SetupProgress Reporter();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};

// Asks for the answers; false when the user gives up. Tests replace the question.
using FirstStartQuestion = std::function<bool(FirstStartAnswers &)>;
bool AskFirstStart(FirstStartAnswers &answers);
void SetFirstStartQuestion(FirstStartQuestion question);

// Where the first start puts the embedded database: $XDG_DATA_HOME/Valtri/<system>/<SYSTEM>.FDB.
QString DefaultDatabaseFile(const QString &systemName);
