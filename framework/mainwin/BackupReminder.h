#pragma once
// TsysDlgViewAlertaBackup, the reminder to back up, shown when the user leaves the program (after
// confirming "Deseja Sair do Programa?") while TsysControl.AlertaBackup is on. Ticking
// "Não exibir esta mensagem novamente" turns it off; the configuration file keeps the choice.

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;

class TsysDlgViewAlertaBackup : public QDialog
{
    Q_OBJECT
public:
    explicit TsysDlgViewAlertaBackup(QWidget *parent = nullptr);

    QCheckBox *chkExibir;
    QPushButton *btnOk;

    // Runs it modally (tests replace the loop so that nothing waits for a person).
    int Run();
    using Runner = std::function<int(TsysDlgViewAlertaBackup &)>;
    static void SetRunner(Runner runner);
};

// Shows the reminder when TsysControl.AlertaBackup is on; afterwards AlertaBackup is the opposite
// of the check box. Nothing when it is off.
void ShowBackupAlert();
