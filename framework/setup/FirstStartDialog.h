#pragma once
// TFirstStartDlg, the first start: no configuration and no database anywhere. The program makes the
// embedded database in the user's data folder and asks here for the first company, its head
// office and the supervisor who will log in.

#include "framework/setup/DatabaseSetup.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QLabel;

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

// Asks for the answers; false when the user gives up. Tests replace the question.
using FirstStartQuestion = std::function<bool(FirstStartAnswers &)>;
bool AskFirstStart(FirstStartAnswers &answers);
void SetFirstStartQuestion(FirstStartQuestion question);

// Where the first start puts the embedded database: $XDG_DATA_HOME/Valtri/<system>/<SYSTEM>.FDB.
QString DefaultDatabaseFile(const QString &systemName);
