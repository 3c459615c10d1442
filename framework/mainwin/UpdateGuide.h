#pragma once
// TCheckForm ("Guia para atualização"): the update guide that the main window's "Verificar
// atualização" shows modally. One row per product of the maker (accounting, payroll, this
// system, automation) with its installed version and, after the check, a download link where a
// newer version is published; the four steps of the check with their check marks and a moving
// picture beside the running one; "Tentar novamente", "Fechar" and "Não exibir esta mensagem
// novamente" (the opposite of TsysControl::AlertaAtualizacao).
//
// The check runs once when the guide is first shown and again on "Tentar novamente"; the work is
// UpdateCheck's (UpdateCheck.h), the guide only shows it.

#include "framework/mainwin/UpdateCheck.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TShellLink;

class TCheckForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCheckForm(QWidget *owner = nullptr);
    TCheckForm(const UpdateCheck::Settings &settings, QWidget *owner);
    ~TCheckForm() override;

    // The rows, in the guide's order (UpdateCheck::Products()).
    TShellLink *linkKolvar = nullptr;
    TShellLink *linkPagon = nullptr;
    TShellLink *linkPelmora = nullptr;
    TShellLink *linkTessor = nullptr;
    QList<TShellLink *> Links() const { return {linkKolvar, linkPagon, linkPelmora, linkTessor}; }

    // The steps, in the order of UpdateCheck::Step.
    QList<QLabel *> StepLabels;
    QList<QLabel *> CheckMarks;
    QLabel *imgRunning = nullptr;   // the moving picture beside the running step

    QPushButton *btnFechar = nullptr;
    QPushButton *btnTentarNovamente = nullptr;
    QCheckBox *chkNaoExibir = nullptr;   // "Não exibir esta mensagem novamente"

    UpdateCheck *Checker = nullptr;

    // The check: marks hidden, rows back to the installed versions, the moving picture at the
    // first step, "Tentar novamente" off until it ends.
    void RunCheck();
    // The step beside which the moving picture stands, -1 when hidden.
    int RunningStep() const { return m_runningStep; }

    // Closing (by "Fechar", Escape or the close box) drops a running check and stores the check
    // box into the context object, which writes it with the configuration.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void showRows(const QList<UpdateRow> &rows);
    void onStepDone(int step);
    void onFinished(bool ok);
    void placeRunning(int step);
    void moveRunning();

    QTimer *m_animation = nullptr;
    int m_runningStep = -1;
    int m_phase = 0;
    bool m_started = false;
    bool m_closed = false;
};

// Installs the guide as the main window's "Verificar atualização".
void InstallUpdateGuide();
