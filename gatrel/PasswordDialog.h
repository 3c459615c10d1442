#pragma once
// TPasswordDlg, the log-in dialog: the users on the left, login and password on the right. It only
// collects the two texts; the host checks them and counts the attempts.

#include <QDialog>
#include <QList>
#include <memory>
#include <vector>

struct LoginListUser;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// One listed user, attached to its item of the list.
struct TUsuario
{
    int Id = 0;
    QString Nome;
    QString LoginName;
    bool Super = false;
};

class TPasswordDlg : public QDialog
{
public:
    explicit TPasswordDlg(QWidget *parent = nullptr);
    ~TPasswordDlg() override;

    QListWidget *lstUsuario = nullptr;
    QLineEdit *editLogin = nullptr;
    QLineEdit *editPassword = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancelar = nullptr;

    // Lists the users of the rows, in their order: groups and the reserved master login get no
    // item.
    void LoadUsers(const QList<LoginListUser> &rows);

protected:
    void showEvent(QShowEvent *event) override;
    // Enter confirms and Esc cancels from any control (the form sees the keys first).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void userClicked(QListWidgetItem *item);
    std::vector<std::unique_ptr<TUsuario>> m_users;
};
