#pragma once
// TsysFormDialogo, base of dialog screens (declarations, imports, settings, pickers, small dialogs
// of the entry screens): a header with a title and a description over a gradient, a Cancel
// button, the application's help, and the behaviour of a screen. Opened by a command it is docked
// as a tab of the main window (TCreateFormFactory); shown modally by a direct caller it is a
// centred dialog. Either way it frees itself when closed and tells the main window
// (AfterDockedFormClose), which restores its look when no screen is left.
//
// Descendants put their controls into ClientArea() and their buttons into ButtonBar() (left of
// Cancel), and replace the two header texts.

#include <QDialog>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class THtmlHelp;

class TsysFormDialogo : public QDialog
{
    Q_OBJECT
public:
    explicit TsysFormDialogo(QWidget *parent = nullptr);
    ~TsysFormDialogo() override;

    QWidget *def_Shape;              // the gradient header, 58 pixels high
    QLabel *def_labComentario;       // bold title
    QLabel *def_labDescComentario;   // word-wrapped description
    QFrame *def_Bevel;               // line under the header
    QFrame *def_Bevel1;              // line above the buttons
    QPushButton *def_btnCancelar;    // "&Cancelar", closes with the Cancel result
    THtmlHelp *def_HtmlHelp;

    QWidget *ClientArea() const { return m_client; }
    QHBoxLayout *ButtonBar() const { return m_buttons; }

    // Accept and reject close the form as well (hiding alone would leave an empty tab behind),
    // so that it is freed and tells the main window.
    void done(int result) override;

public slots:
    void def_btnCancelarClick();

protected:
    // The creation step every descendant inherits: the help file, and the parameters of the
    // form's stored procedures read again. Runs once, before the form is first shown, so that
    // the descendant's procedures exist by then.
    virtual void FormCreate();
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *m_client;
    QHBoxLayout *m_buttons;
    bool m_created = false;
};
