#pragma once
// FileRunDialog, the base of the declaration screens that write one file in a long run
// (TsysDlgSintegra, TsysDlgDMS). While the file is written the busy note shows, the screen's
// controls are disabled, the screen refuses to close and "&Fechar" asks whether to cancel; a Yes
// stops the run at the writer's next question, without a file.

#include "framework/mainwin/DialogForm.h"

#include <QList>
#include <functional>

class QGridLayout;
class QLabel;
class QProgressBar;

class FileRunDialog : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit FileRunDialog(QWidget *parent = nullptr);

    QProgressBar *Animate = nullptr;
    QLabel *LabelMsg = nullptr;

    bool Running() const { return m_running; }
    void def_btnCancelarClick();

protected:
    // The writer's run: it asks keepGoing between records and answers true when the file was
    // written (false when the user cancelled).
    using FileRun = std::function<bool(const std::function<bool()> &keepGoing)>;

    // The busy note (hidden) across two columns of the grid, on rows row and row + 1, with the
    // stretch below it.
    void AddBusyNote(QGridLayout *grid, int row);
    // Runs the writer with controls disabled; a written file is told with doneMessage, a failure
    // with its own message.
    void RunFile(const QList<QWidget *> &controls, const FileRun &run, const QString &doneMessage);
    void closeEvent(QCloseEvent *e) override;

private:
    void setRunning(const QList<QWidget *> &controls, bool running);
    bool m_running = false;
};
