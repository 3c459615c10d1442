#include "backup/MainWindow.h"

#include "backup/PathPicker.h"
#include "backup/SorvikMessageBoxes.h"
#include "backup/OptionsForm.h"
#include "backup/RestoreForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QPixmap banner()
{
    QPixmap pix(460, 72);
    QPainter p(&pix);
    QLinearGradient g(0, 0, pix.width(), 0);
    g.setColorAt(0, QColor(0x12, 0x3a, 0x6b));
    g.setColorAt(1, QColor(0x3f, 0x86, 0xc8));
    p.fillRect(pix.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pix.rect().adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vt Sorvik"));
    return pix;
}

// Two large pictures for the list: a box going in (backup) and coming out (restore).
QIcon listIcon(bool backup)
{
    QPixmap pix(48, 48);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x12, 0x3a, 0x6b), 2));
    p.setBrush(QColor(0xe8, 0xc0, 0x6a));
    p.drawRect(8, 24, 32, 20);
    p.setBrush(backup ? QColor(0x2e, 0x8b, 0x3e) : QColor(0x3f, 0x86, 0xc8));
    p.setPen(Qt::NoPen);
    QPolygonF arrow;
    if (backup)
        arrow << QPointF(24, 30) << QPointF(14, 16) << QPointF(20, 16) << QPointF(20, 4) << QPointF(28, 4)
              << QPointF(28, 16) << QPointF(34, 16);
    else
        arrow << QPointF(24, 2) << QPointF(14, 16) << QPointF(20, 16) << QPointF(20, 30) << QPointF(28, 30)
              << QPointF(28, 16) << QPointF(34, 16);
    p.drawPolygon(arrow);
    return QIcon(pix);
}

} // namespace

TfrmPrincipal::TfrmPrincipal(const QString &iniPath, SorvikMessages *messages, QWidget *parent)
    : QMainWindow(parent),
      m_iniPath(iniPath),
      m_settings(BackupSettings::load(iniPath)),
      m_ownMessages(messages ? nullptr : std::make_unique<SorvikMessageBoxes>()),
      m_messages(messages ? messages : m_ownMessages.get()),
      m_controller(m_settings, *this)
{
    setWindowTitle(QStringLiteral("Vt Sorvik 1.0"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *picture = new QLabel(central);
    picture->setPixmap(banner());
    picture->setScaledContents(true);
    picture->setFixedHeight(72);
    layout->addWidget(picture);

    lstBackup = new QListWidget(central);
    lstBackup->setViewMode(QListView::IconMode);
    lstBackup->setIconSize(QSize(48, 48));
    lstBackup->setGridSize(QSize(110, 90));
    lstBackup->setMovement(QListView::Static);
    lstBackup->setResizeMode(QListView::Adjust);
    lstBackup->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstBackup->setSelectionMode(QAbstractItemView::SingleSelection);
    lstBackup->addItem(new QListWidgetItem(listIcon(true), QStringLiteral("Backup")));
    lstBackup->addItem(new QListWidgetItem(listIcon(false), QStringLiteral("Restaurar")));
    layout->addWidget(lstBackup, 1);
    connect(lstBackup, &QListWidget::itemDoubleClicked, this, [this] { lstBackupDblClick(); });

    auto *panel = new QWidget(central);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(8, 4, 8, 8);
    labWait = new QLabel(panel);
    prgBackup = new QProgressBar(panel);
    prgBackup->setRange(0, 100);
    prgBackup->setValue(0);
    panelLayout->addWidget(labWait);
    panelLayout->addWidget(prgBackup);
    panel->setMinimumHeight(56);
    layout->addWidget(panel);
    labWait->hide();
    prgBackup->hide();
    setCentralWidget(central);

    QMenu *file = menuBar()->addMenu(QStringLiteral("Arquivo"));
    actBackup = file->addAction(QStringLiteral("Backup ..."));
    actRestore = file->addAction(QStringLiteral("Restaurar ..."));
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("Fechar"));
    QMenu *config = menuBar()->addMenu(QStringLiteral("Configuração"));
    QAction *options = config->addAction(QStringLiteral("Opções..."));
    connect(actBackup, &QAction::triggered, this, [this] { m_controller.actBackupExecute(); });
    connect(actRestore, &QAction::triggered, this, [this] { m_controller.actRestoreExecute(); });
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(options, &QAction::triggered, this, [this] { OpenOptionsDialog(); });

    resize(460, 330);
}

TfrmPrincipal::~TfrmPrincipal()
{
    setWaitCursor(false);
}

bool TfrmPrincipal::FirstStart()
{
    if (m_settings.isConfigured())
        return false;
    m_messages->MsgInfo(BackupController::notConfiguredText());
    OpenOptionsDialog();
    return true;
}

void TfrmPrincipal::lstBackupDblClick()
{
    QListWidgetItem *item = lstBackup->currentItem();
    if (!item || !item->isSelected() || m_controller.busy())
        return;
    if (lstBackup->row(item) == 0)
        m_controller.actBackupExecute();
    else if (lstBackup->row(item) == 1)
        m_controller.actRestoreExecute();
}

void TfrmPrincipal::showWait(const QString &text)
{
    labWait->setText(text);
    labWait->show();
    prgBackup->show();
    // Nothing else may start while a run is on; the window itself refuses to close.
    menuBar()->setEnabled(false);
    QCoreApplication::processEvents();
}

void TfrmPrincipal::setProgress(int percent)
{
    prgBackup->setValue(percent);
    QCoreApplication::processEvents();
}

void TfrmPrincipal::hideWait()
{
    labWait->hide();
    prgBackup->hide();
    prgBackup->setValue(0);
    menuBar()->setEnabled(true);
}

void TfrmPrincipal::setWaitCursor(bool on)
{
    if (on == m_waitCursor)
        return;
    m_waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmPrincipal::OpenOptionsDialog()
{
    TfrmOpcoes dlg(this);
    dlg.load(m_settings);
    if (dlg.exec() == QDialog::Accepted)
        dlg.store(&m_settings);
}

bool TfrmPrincipal::ShowRestoreDialog(QString *archive, QString *folder)
{
    TfrmRestore dlg(*m_messages, this);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *archive = dlg.edtFileBackup->text().trimmed();
    *folder = dlg.edtDirDestino->text().trimmed();
    return true;
}

bool TfrmPrincipal::hasSelectedItem() const
{
    return !lstBackup->selectedItems().isEmpty();
}

void TfrmPrincipal::closeEvent(QCloseEvent *event)
{
    if (m_controller.busy()) {
        event->ignore();
        return;
    }
    // The settings reach the file only when the program ends.
    if (!m_saved) {
        QString error;
        if (!m_settings.save(m_iniPath, &error))
            m_messages->MsgError(error);
        m_saved = true;
    }
    event->accept();
}
