#pragma once
// BackupController: the backup and restore runs, without the main window: it asks, shows and
// waits through BackupHost, so tests drive whole runs headless.

#include "backup/BackupSettings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class SorvikMessages;

class BackupHost
{
public:
    virtual ~BackupHost() = default;
    virtual SorvikMessages &messages() = 0;
    // The wait label with its text and the progress bar (0-100) come into view.
    virtual void showWait(const QString &text) = 0;
    // Moves the progress bar and lets the window repaint and answer.
    virtual void setProgress(int percent) = 0;
    // Label and bar hidden, progress 0.
    virtual void hideWait() = 0;
    virtual void setWaitCursor(bool on) = 0;
    virtual void OpenOptionsDialog() = 0;
    virtual bool ShowRestoreDialog(QString *archive, QString *folder) = 0;
    // The completion message is only shown while an item of the list is selected.
    virtual bool hasSelectedItem() const = 0;
};

class BackupController
{
public:
    BackupController(BackupSettings &settings, BackupHost &host);

    // Today's date for the weekday copy; tests fix it.
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    bool busy() const { return m_busy; }

    // With nothing configured, says so and opens the options before asking to start.
    void actBackupExecute();
    // The archive and the folder first; the warning that the current data go only when the
    // folder holds a configured database (liveDatabasesIn).
    void actRestoreExecute();
    // The configured databases that a restore into the folder would replace (file names).
    QStringList liveDatabasesIn(const QString &folder) const;
    static QString notConfiguredText();

    // What the zip work reports, shared by the backup and the restore.
    void zipBackupTotalPercentDone(int percent);
    void zipBackupBadCRC(const QString &entryName);
    bool zipRestorePromptForOverwrite(const QString &entryName, const QString &target, bool inUse);
    bool zipBackupGetNextDisk(int diskNumber);

private:
    bool MakeWeekdayCopy(QString *error);
    bool runBackup(QString *error);

    BackupSettings &m_settings;
    BackupHost &m_host;
    bool m_busy = false;
};
