#pragma once
// TDlgDialogReport, the report dialog: the report's title and instruction, the toolbar (preview,
// print, edit, device, close, help), the "Modo Texto" switch, the output-device menu and the
// maker's mark at the bottom. Report forms place their options in clientArea.

#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class THtmlHelp;

class TDlgDialogReport : public QWidget
{
    Q_OBJECT
public:
    explicit TDlgDialogReport(QWidget *parent = nullptr);
    ~TDlgDialogReport() override;

    QFrame *def_Shape = nullptr;
    QLabel *def_labComentario = nullptr;
    QLabel *def_labDescComentario = nullptr;
    QFrame *def_Bevel = nullptr;
    QToolBar *def_Toolbar3 = nullptr;
    QAction *def_btnVisualizar = nullptr;
    QAction *def_btnPrinter = nullptr;
    QAction *def_btnEdit = nullptr;
    QToolButton *mnuDevice = nullptr;
    QAction *def_btnCancelar = nullptr;
    QAction *def_btnHelp = nullptr;
    QCheckBox *chkModoTexto = nullptr;
    QWidget *clientArea = nullptr;         // the form's own controls go here
    QVBoxLayout *clientLayout = nullptr;
    QFrame *def_Bevel1 = nullptr;
    QLabel *def_LabelValtri = nullptr;
    THtmlHelp *def_HtmlHelp = nullptr;
    QList<QIcon> defImages;

    QMenu *popmnuDevice = nullptr;
    QAction *mnuRTF = nullptr, *mnuHTML = nullptr, *mnuCSS2 = nullptr, *mnuBMP = nullptr, *mnuJPEG = nullptr,
            *mnuLotus = nullptr, *mnuQuattro = nullptr, *mnuExcel = nullptr, *mnuPDF = nullptr;
    QMenu *mnuTipoImpressora = nullptr;
    QAction *Epson1 = nullptr, *Grfico1 = nullptr, *HP1 = nullptr, *Personalizado1 = nullptr, *Rima1 = nullptr;
    QAction *mnuScreen = nullptr, *mnuPrinter = nullptr;
    QActionGroup *deviceGroup = nullptr;
    QActionGroup *modelGroup = nullptr;

    int helpContext() const { return 9999; }

    // The nine file devices, in menu order.
    QList<QAction *> fileDeviceItems() const;

    void LoadBitmaps();    // a second call raises "LoadBitmaps: chamada invalida"
    void FreeBitmaps();

    virtual void def_btnCancelarClick();
    virtual void def_btnHelpClick();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    bool m_bitmapsLoaded = false;
};
