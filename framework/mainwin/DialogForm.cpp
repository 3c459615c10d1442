#include "framework/mainwin/DialogForm.h"

#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/HtmlHelp.h"
#include "framework/dataset/ProcParams.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The header: white fading to a light blue, as the system's dialogs have always looked.
class GradientHeader : public QWidget
{
public:
    explicit GradientHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(58); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(0xC8, 0xDC, 0xF5));
        p.fillRect(rect(), g);
    }
};

QFrame *bevel(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

} // namespace

TsysFormDialogo::TsysFormDialogo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sysFormDialogo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    SetDockable(this, true);
    SetHelpContext(this, 9999);
    resize(496, 347);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->setSpacing(4);

    def_Shape = new GradientHeader(this);
    def_Shape->setObjectName(QStringLiteral("def_Shape"));
    auto *header = new QVBoxLayout(def_Shape);
    header->setContentsMargins(12, 6, 12, 6);
    header->setSpacing(2);
    def_labComentario = new QLabel(QStringLiteral("Comentário"), def_Shape);
    def_labComentario->setObjectName(QStringLiteral("def_labComentario"));
    QFont bold = def_labComentario->font();
    bold.setBold(true);
    def_labComentario->setFont(bold);
    def_labDescComentario = new QLabel(QStringLiteral("Descrição do comentário"), def_Shape);
    def_labDescComentario->setObjectName(QStringLiteral("def_labDescComentario"));
    def_labDescComentario->setWordWrap(true);
    header->addWidget(def_labComentario);
    header->addWidget(def_labDescComentario, 1);
    outer->addWidget(def_Shape);

    def_Bevel = bevel(this, "def_Bevel");
    outer->addWidget(def_Bevel);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("def_ClientArea"));
    outer->addWidget(m_client, 1);

    def_Bevel1 = bevel(this, "def_Bevel1");
    outer->addWidget(def_Bevel1);

    m_buttons = new QHBoxLayout;
    m_buttons->setContentsMargins(8, 0, 8, 0);
    m_buttons->addStretch(1);
    def_btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    def_btnCancelar->setObjectName(QStringLiteral("def_btnCancelar"));
    def_btnCancelar->setAutoDefault(false);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysFormDialogo::def_btnCancelarClick);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 8, 0);
    row->addLayout(m_buttons, 1);
    row->addWidget(def_btnCancelar);
    outer->addLayout(row);

    def_HtmlHelp = new THtmlHelp(this);
}

TsysFormDialogo::~TsysFormDialogo() = default;

void TsysFormDialogo::def_btnCancelarClick()
{
    // The Cancel result for a caller that shows the dialog modally; a docked one just closes.
    reject();
}

void TsysFormDialogo::done(int result)
{
    QDialog::done(result);
    close();
}

void TsysFormDialogo::FormCreate()
{
    def_HtmlHelp->Loaded();
    FixMemoParams(this);
}

void TsysFormDialogo::showEvent(QShowEvent *e)
{
    if (!m_created) {
        m_created = true;
        FormCreate();
    }
    QDialog::showEvent(e);
}

void TsysFormDialogo::closeEvent(QCloseEvent *e)
{
    QDialog::closeEvent(e);
    if (e->isAccepted())
        AfterDockedFormClose(MainWindow(), this);
}
