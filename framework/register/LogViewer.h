#pragma once
// TsysDlgLOG ("LOG"): the list of the change-log lines the framework writes on every save and
// delete, filtered by a period, a user and a table, in the order the user picks. Opened from
// the main window's "Log do sistema" as a docked tab; it frees itself when closed.

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/SqlBuilders.h"

#include <QDateTime>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableView;

// What the log viewer asks for.
struct LogFilter
{
    enum Order { Inclusao = 0, DataHora = 1, Usuario = 2 };
    QDateTime from, to;
    int userId = 0;   // 0: every user
    QString table;    // empty: every table (compared exactly)
    Order order = Inclusao;

    // The default period: the first day of the month of `today` from its first instant, to the
    // end of `today`.
    static LogFilter defaultFor(const QDate &today);
};

// The statement of the log viewer ("Inclusão" leaves the database's own order).
SqlCommand BuildLogSQL(const LogFilter &filter);

class TsysDlgLOG : public QWidget
{
    Q_OBJECT
public:
    explicit TsysDlgLOG(QWidget *parent = nullptr);
    ~TsysDlgLOG() override;

    QDateTimeEdit *dtpInicial;   // "Data/Hora Inicial"
    QDateTimeEdit *dtpFinal;     // "Data/Hora Final"
    QComboBox *cboUsuario;       // "Usuário"
    QLineEdit *edtTabela;        // "Tabela"
    QComboBox *cboOrdem;         // "Ordem"
    QPushButton *btnPesquisar;
    QPushButton *btnFechar;
    QTableView *gridLog;
    SqlQuery *qryLog;
    SqlQuery *qryUsuarios;
    DataSetModel *gridModel;

    // The filter the controls describe now.
    LogFilter Filter() const;
    // "Pesquisar": the statement rebuilt and run.
    void Pesquisar();

protected:
    void closeEvent(QCloseEvent *e) override;
};

// Opens the log viewer as a docked tab of the main window.
void ShowLog(QWidget *mainWindow);
// Hands ShowLog to the main window's "Log do sistema" (done when the program is composed).
void InstallLogViewer();
