#pragma once
// TfrmPrincipal, the main window: a picture, the "Backup"/"Restaurar" list, the wait label and the
// progress bar, and the menus. The runs themselves are BackupController's.

#include "backup/BackupController.h"
#include "backup/BackupSettings.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;
class QListWidget;
class QProgressBar;
class SorvikMessages;

class TfrmPrincipal : public QMainWindow, public BackupHost
{
    Q_OBJECT
public:
    // iniPath: the settings file (BackupSettings::settingsPath()). messages: the boxes to use
    // (the real ones when null).
    explicit TfrmPrincipal(const QString &iniPath, SorvikMessages *messages = nullptr, QWidget *parent = nullptr);
    ~TfrmPrincipal() override;

    BackupSettings &settings() { return m_settings; }
    BackupController &controller() { return m_controller; }

    QListWidget *lstBackup;
    QLabel *labWait;
    QProgressBar *prgBackup;
    QAction *actBackup;
    QAction *actRestore;

    void lstBackupDblClick();
    // Run once the window shows: with nothing configured (a new user), says so and opens the
    // options. True when it did.
    bool FirstStart();

    // BackupHost
    SorvikMessages &messages() override { return *m_messages; }
    void showWait(const QString &text) override;
    void setProgress(int percent) override;
    void hideWait() override;
    void setWaitCursor(bool on) override;
    void OpenOptionsDialog() override;
    bool ShowRestoreDialog(QString *archive, QString *folder) override;
    bool hasSelectedItem() const override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_iniPath;
    BackupSettings m_settings;
    std::unique_ptr<SorvikMessages> m_ownMessages;
    SorvikMessages *m_messages;
    BackupController m_controller;
    bool m_waitCursor = false;
    bool m_saved = false;
};
