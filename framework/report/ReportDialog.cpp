#include "framework/report/ReportDialog.h"

#include "framework/mainwin/DockHost.h"
#include "framework/report/ReportIcons.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/HtmlHelp.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// White to light blue from the top, as the header band of the dialogs.
class GradientPanel : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(0xC6, 0xDB, 0xF7));
        p.fillRect(rect(), g);
        QFrame::paintEvent(e);
    }
};

QFrame *bevel(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

} // namespace

TDlgDialogReport::TDlgDialogReport(QWidget *parent) : QWidget(parent)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(8);
    setFont(f);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);

    def_Shape = new GradientPanel(this);
    def_Shape->setMinimumHeight(52);
    auto *head = new QVBoxLayout(def_Shape);
    head->setContentsMargins(12, 6, 12, 6);
    def_labComentario = new QLabel(QStringLiteral("Comentário"), def_Shape);
    QFont bold = def_labComentario->font();
    bold.setBold(true);
    def_labComentario->setFont(bold);
    def_labDescComentario = new QLabel(QStringLiteral("Descrição do comentário"), def_Shape);
    def_labDescComentario->setWordWrap(true);
    head->addWidget(def_labComentario);
    head->addWidget(def_labDescComentario);
    layout->addWidget(def_Shape);
    def_Bevel = bevel(this);
    layout->addWidget(def_Bevel);

    // FormCreate: the application's help file, context 9999, the toolbar pictures.
    def_HtmlHelp = new THtmlHelp(this);
    def_HtmlHelp->Loaded();
    SetHelpContext(this, helpContext());
    LoadBitmaps();

    def_Toolbar3 = new QToolBar(this);
    def_Toolbar3->setIconSize(QSize(21, 21));
    def_Toolbar3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    def_btnVisualizar = def_Toolbar3->addAction(defImages.value(11), QStringLiteral("Visualizar"));
    def_btnVisualizar->setToolTip(QStringLiteral("Visualizar Impressão"));
    def_btnPrinter = def_Toolbar3->addAction(report::PrinterIcon(), QStringLiteral("Imprimir"));
    def_btnPrinter->setToolTip(QStringLiteral("Imprimir"));
    def_btnEdit = def_Toolbar3->addAction(defImages.value(1), QStringLiteral("Editar"));
    def_btnEdit->setToolTip(QStringLiteral("Editar Impressão"));

    popmnuDevice = new QMenu(this);
    deviceGroup = new QActionGroup(this);
    deviceGroup->setExclusive(true);
    auto item = [&](QMenu *menu, QActionGroup *group, const QString &caption) {
        QAction *a = menu->addAction(caption);
        a->setCheckable(true);
        group->addAction(a);
        return a;
    };
    mnuRTF = item(popmnuDevice, deviceGroup, QStringLiteral("&RTF (Word, Word Pad, StarOfice....)"));
    mnuHTML = item(popmnuDevice, deviceGroup, QStringLiteral("&HTML"));
    mnuCSS2 = item(popmnuDevice, deviceGroup, QStringLiteral("&CSS2"));
    mnuBMP = item(popmnuDevice, deviceGroup, QStringLiteral("&BMP"));
    mnuJPEG = item(popmnuDevice, deviceGroup, QStringLiteral("&JPEG"));
    mnuLotus = item(popmnuDevice, deviceGroup, QStringLiteral("&Lotus"));
    mnuQuattro = item(popmnuDevice, deviceGroup, QStringLiteral("&Quattro"));
    mnuExcel = item(popmnuDevice, deviceGroup, QStringLiteral("&Excel"));
    mnuPDF = item(popmnuDevice, deviceGroup, QStringLiteral("P&DF (Acrobat Reader)"));
    popmnuDevice->addSeparator();
    mnuTipoImpressora = popmnuDevice->addMenu(QStringLiteral("&Modo texto para [Epson]"));
    mnuTipoImpressora->setEnabled(false);
    modelGroup = new QActionGroup(this);
    modelGroup->setExclusive(true);
    Epson1 = item(mnuTipoImpressora, modelGroup, QStringLiteral("Epson"));
    Grfico1 = item(mnuTipoImpressora, modelGroup, QStringLiteral("Gráfico"));
    HP1 = item(mnuTipoImpressora, modelGroup, QStringLiteral("HP"));
    Personalizado1 = item(mnuTipoImpressora, modelGroup, QStringLiteral("Personalizado"));
    Rima1 = item(mnuTipoImpressora, modelGroup, QStringLiteral("Rima"));
    Epson1->setChecked(true);
    popmnuDevice->addSeparator();
    mnuScreen = item(popmnuDevice, deviceGroup, QStringLiteral("&Vídeo"));
    mnuPrinter = item(popmnuDevice, deviceGroup, QStringLiteral("&Impressora"));
    mnuScreen->setChecked(true);

    mnuDevice = new QToolButton(def_Toolbar3);
    mnuDevice->setText(QStringLiteral("Imprimir &para o 'Vídeo'"));
    mnuDevice->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mnuDevice->setPopupMode(QToolButton::InstantPopup);
    mnuDevice->setMenu(popmnuDevice);
    def_Toolbar3->addWidget(mnuDevice);
    def_Toolbar3->addSeparator();
    def_btnCancelar = def_Toolbar3->addAction(defImages.value(5), QStringLiteral("Fechar"));
    def_btnCancelar->setToolTip(QStringLiteral("Fechar"));
    def_btnHelp = def_Toolbar3->addAction(style()->standardIcon(QStyle::SP_MessageBoxQuestion), QStringLiteral("Ajuda"));
    def_btnHelp->setToolTip(QStringLiteral("Ajuda"));
    layout->addWidget(def_Toolbar3);

    chkModoTexto = new QCheckBox(QStringLiteral("Modo Texto"), this);
    chkModoTexto->setVisible(false);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(chkModoTexto);
    row->addStretch(1);
    layout->addLayout(row);

    clientArea = new QWidget(this);
    clientLayout = new QVBoxLayout(clientArea);
    clientLayout->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(clientArea, 1);

    def_Bevel1 = bevel(this);
    layout->addWidget(def_Bevel1);
    def_LabelValtri = new QLabel(QStringLiteral("Valtri"), this);
    def_LabelValtri->setFont(bold);
    def_LabelValtri->setEnabled(false);
    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(12, 0, 12, 0);
    foot->addWidget(def_LabelValtri);
    foot->addStretch(1);
    layout->addLayout(foot);

    // Closing frees the form and tells the main window (FormClose).
    freeOnClose(this);
    SetDockable(this, true);
    connect(def_btnCancelar, &QAction::triggered, this, [this] { def_btnCancelarClick(); });
    connect(def_btnHelp, &QAction::triggered, this, [this] { def_btnHelpClick(); });
}

TDlgDialogReport::~TDlgDialogReport()
{
    FreeBitmaps();
}

QList<QAction *> TDlgDialogReport::fileDeviceItems() const
{
    return {mnuRTF, mnuHTML, mnuCSS2, mnuBMP, mnuJPEG, mnuLotus, mnuQuattro, mnuExcel, mnuPDF};
}

void TDlgDialogReport::LoadBitmaps()
{
    if (m_bitmapsLoaded)
        throw std::logic_error("LoadBitmaps: chamada invalida");
    m_bitmapsLoaded = true;
    // The nineteen toolbar pictures, by the names the forms use, from the style's icons.
    const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_FileIcon,               // NEW
        QStyle::SP_FileDialogDetailedView, // EDIT
        QStyle::SP_DialogSaveButton,       // SAVE
        QStyle::SP_DialogCancelButton,     // CANCEL
        QStyle::SP_TrashIcon,              // DELETE
        QStyle::SP_DialogCloseButton,      // CLOSE
        QStyle::SP_DialogHelpButton,       // HELP
        QStyle::SP_FileDialogListView,     // FIELD
        QStyle::SP_MessageBoxInformation,  // TIP
        QStyle::SP_DialogYesButton,        // GREEN
        QStyle::SP_DialogNoButton,         // RED
        QStyle::SP_FileDialogContentsView, // LOCATE
        QStyle::SP_DirHomeIcon,            // USER_CHANGED
        QStyle::SP_MessageBoxCritical,     // KEY_ERROR
        QStyle::SP_FileDialogToParent,     // DEPENDE
        QStyle::SP_MediaPlay,              // RUN_SQL
        QStyle::SP_MessageBoxWarning,      // ERROR_VIEW
        QStyle::SP_TitleBarMenuButton,     // MENU
        QStyle::SP_VistaShield,            // LOCK_TABLE
    };
    for (QStyle::StandardPixmap p : pictures)
        defImages.append(style()->standardIcon(p));
}

void TDlgDialogReport::FreeBitmaps()
{
    defImages.clear();
    m_bitmapsLoaded = false;
}

void TDlgDialogReport::def_btnCancelarClick()
{
    close();
}

void TDlgDialogReport::def_btnHelpClick()
{
    def_HtmlHelp->ShowContents();
}

void TDlgDialogReport::closeEvent(QCloseEvent *e)
{
    e->accept();
    notifyDockedClose(this);
}
