#include "gatrel/PasswordDialog.h"

#include "framework/routines/Cp1252.h"
#include "framework/login/LoginRules.h"
#include "framework/login/UserLogin.h"
#include "gatrel/ProductPictures.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

namespace {

// The texts go back to the host in code page 1252: a character outside it cannot be typed.
class Cp1252Validator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        return cp1252::canEncode(input) ? Acceptable : Invalid;
    }
};

constexpr int kUserRecordRole = Qt::UserRole + 1;

} // namespace

TPasswordDlg::TPasswordDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Acesso ao Sistema"));
    setFixedSize(388, 224);

    lstUsuario = new QListWidget(this);
    lstUsuario->setObjectName(QStringLiteral("lstUsuario"));
    lstUsuario->setGeometry(0, 0, 101, height());
    lstUsuario->setFrameShape(QFrame::NoFrame);
    lstUsuario->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstUsuario->setViewMode(QListView::IconMode);
    lstUsuario->setMovement(QListView::Static);
    lstUsuario->setResizeMode(QListView::Adjust);
    lstUsuario->setWrapping(true);
    lstUsuario->setWordWrap(true);
    lstUsuario->setIconSize(QSize(32, 32));
    lstUsuario->setGridSize(QSize(84, 64));
    lstUsuario->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstUsuario->setSpacing(2);
    connect(lstUsuario, &QListWidget::itemClicked, this, &TPasswordDlg::userClicked);

    const int left = 120, fieldWidth = 250;
    auto *lblLogin = new QLabel(QStringLiteral("&Usuário :"), this);
    lblLogin->setGeometry(left, 34, fieldWidth, 18);
    editLogin = new QLineEdit(this);
    editLogin->setObjectName(QStringLiteral("editLogin"));
    editLogin->setGeometry(left, 54, fieldWidth, 26);
    editLogin->setValidator(new Cp1252Validator(editLogin));
    lblLogin->setBuddy(editLogin);

    auto *lblSenha = new QLabel(QStringLiteral("&Senha :"), this);
    lblSenha->setGeometry(left, 92, fieldWidth, 18);
    editPassword = new QLineEdit(this);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setGeometry(left, 112, fieldWidth, 26);
    editPassword->setEchoMode(QLineEdit::Password);
    editPassword->setValidator(new Cp1252Validator(editPassword));
    lblSenha->setBuddy(editPassword);

    btnOk = new QPushButton(QStringLiteral("&Entrar"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    QFont bold = btnOk->font();
    bold.setBold(true);
    btnOk->setFont(bold);
    btnOk->setDefault(true);
    btnOk->setGeometry(left + fieldWidth - 180, 172, 86, 30);
    btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(left + fieldWidth - 86, 172, 86, 30);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(editLogin, editPassword);
    setTabOrder(editPassword, btnOk);
    setTabOrder(btnOk, btnCancelar);
    setTabOrder(btnCancelar, lstUsuario);
    for (QWidget *w : {static_cast<QWidget *>(lstUsuario), static_cast<QWidget *>(editLogin),
                       static_cast<QWidget *>(editPassword), static_cast<QWidget *>(btnOk),
                       static_cast<QWidget *>(btnCancelar)})
        w->installEventFilter(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TPasswordDlg::~TPasswordDlg() = default;

void TPasswordDlg::LoadUsers(const QList<LoginListUser> &rows)
{
    const QIcon icon(PaintUserPicture());
    for (const LoginListUser &row : rows) {
        if (row.Grupo <= 0 || loginrules::isMasterLogin(row.LoginName))
            continue;
        auto user = std::make_unique<TUsuario>();
        user->Id = row.Id;
        user->Nome = row.Nome;
        user->LoginName = row.LoginName;
        user->Super = row.Super;
        auto *item = new QListWidgetItem(icon, user->Nome, lstUsuario);
        item->setData(kUserRecordRole, QVariant::fromValue(static_cast<void *>(user.get())));
        m_users.push_back(std::move(user));
    }
}

void TPasswordDlg::userClicked(QListWidgetItem *item)
{
    if (!item || !item->isSelected())
        return;
    const auto *user = static_cast<const TUsuario *>(item->data(kUserRecordRole).value<void *>());
    if (!user)
        return;
    editLogin->setText(user->LoginName);
    if (editPassword->isEnabled() && editPassword->isVisible())
        editPassword->setFocus();
}

void TPasswordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!editLogin->text().trimmed().isEmpty())
        editPassword->setFocus();
    else
        editLogin->setFocus();
}

bool TPasswordDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
