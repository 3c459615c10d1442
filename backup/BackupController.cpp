#include "backup/BackupController.h"

#include "backup/BackupPlan.h"
#include "backup/FileInUse.h"
#include "backup/SorvikMessages.h"
#include "backup/ZipArchiveRestorer.h"
#include "backup/ZipArchiveWriter.h"

#include <QDir>
#include <QFileInfo>

BackupController::BackupController(BackupSettings &settings, BackupHost &host)
    : m_settings(settings), m_host(host)
{
}

void BackupController::zipBackupTotalPercentDone(int percent)
{
    m_host.setProgress(qBound(0, percent, 100));
}

void BackupController::zipBackupBadCRC(const QString &)
{
    m_host.messages().MsgError(QStringLiteral("Erro de CRC !!! "));
}

bool BackupController::zipRestorePromptForOverwrite(const QString &entryName, const QString &target, bool inUse)
{
    m_host.setWaitCursor(false);
    QString text = QStringLiteral("Deseja sobrescrever o arquivo ") + entryName;
    // Replacing a database a program has open loses what that program writes afterwards.
    if (inUse)
        text = QStringLiteral("ATENÇÃO !!! O arquivo %1 está em uso %2.\r")
                   .arg(ZipArchiveRestorer::flatName(entryName), FileInUse::heldBy(FileInUse::holderOf(target)))
               + text;
    const bool yes = m_host.messages().MsgConfirm(text);
    m_host.setWaitCursor(true);
    return yes;
}

bool BackupController::zipBackupGetNextDisk(int diskNumber)
{
    m_host.setWaitCursor(false);
    const bool ok = m_host.messages().MsgOkCancel(QStringLiteral("Insira o disco de número ") + QString::number(diskNumber));
    m_host.setWaitCursor(true);
    return ok;
}

QStringList BackupController::liveDatabasesIn(const QString &folder) const
{
    QStringList live;
    const QString target = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty())
        return live;
    for (const DatabaseFile &d : m_settings.databaseFiles()) {
        const QFileInfo f(d.path);
        if (f.exists() && QFileInfo(f.absolutePath()).canonicalFilePath() == target)
            live << f.fileName();
    }
    return live;
}

bool BackupController::MakeWeekdayCopy(QString *error)
{
    m_host.showWait(QStringLiteral("Aguarde, criando cópia do BD..."));
    // The copy's folder is made when missing; when it cannot be, the error names it.
    bool ok = BackupSettings::makeFolderFor(BackupPlan::weekdayCopyArchive(m_settings, today()), error);
    QList<ZipEntrySource> entries;
    ok = ok && BackupPlan::weekdayEntries(m_settings, &entries, error);
    if (ok) {
        ZipArchiveWriter writer;
        writer.onProgress = [this](int p) { zipBackupTotalPercentDone(p); };
        ok = writer.write(BackupPlan::weekdayCopyArchive(m_settings, today()), entries, {}, error);
    }
    m_host.setProgress(0);
    m_host.showWait(QString());
    return ok;
}

bool BackupController::runBackup(QString *error)
{
    const QString drive = BackupPlan::floppyDrive(m_settings.backupArchive);
    if (!drive.isEmpty())
        m_host.messages().MsgInfo(QStringLiteral("Insira o disco no drive ") + drive);
    QList<ZipEntrySource> entries, weekdayEntries;
    if (!BackupPlan::backupEntries(m_settings, &entries, error)
        || !BackupPlan::weekdayEntries(m_settings, &weekdayEntries, error))
        return false;
    QStringList files;
    for (const ZipEntrySource &e : entries + weekdayEntries)
        if (!files.contains(e.sourcePath))
            files.append(e.sourcePath);
    // A database a program has open changes under the copy, which then comes out damaged: such
    // a file is refused, and the others stay locked until both archives are written, so no
    // program opens them meanwhile.
    DatabaseFileLock lock;
    if (!lock.lock(files, error))
        return false;
    if (!MakeWeekdayCopy(error))
        return false;
    // A first backup into a folder that did not exist stopped with nothing saying why: the
    // archive's folder is made, and when it cannot be, the error names it.
    if (drive.isEmpty() && !BackupSettings::makeFolderFor(m_settings.backupArchive, error))
        return false;
    m_host.showWait(QStringLiteral("Aguarde, compactando dados..."));
    ZipArchiveWriter writer;
    writer.onProgress = [this](int p) { zipBackupTotalPercentDone(p); };
    writer.onNextDisk = [this](int n) { return zipBackupGetNextDisk(n); };
    ZipArchiveWriter::Options options;
    options.spanning = m_settings.multipleDisks;
    options.diskSize = m_settings.diskSize;
    return writer.write(m_settings.backupArchive, entries, options, error);
}

QString BackupController::notConfiguredText()
{
    return QStringLiteral("Nenhum banco de dados ou arquivo de backup está configurado.\r"
                          "Informe em Opções os bancos de dados a copiar e o arquivo de backup.");
}

void BackupController::actBackupExecute()
{
    if (m_busy)
        return;
    SorvikMessages &msg = m_host.messages();
    // Nothing to back up yet: said, and the options opened, before asking to start.
    if (!m_settings.isConfigured()) {
        msg.MsgInfo(notConfiguredText());
        m_host.OpenOptionsDialog();
        if (!m_settings.isConfigured()) {
            msg.MsgError(QStringLiteral("Configure o Arquivo de Backup Corretamente"));
            return;
        }
    }
    if (!msg.MsgConfirm(QStringLiteral("Deseja iniciar a operação de BACKUP ???")))
        return;
    m_busy = true;
    m_host.setWaitCursor(true);
    QString error;
    const bool ok = runBackup(&error);
    m_busy = false;
    m_host.hideWait();
    m_host.setWaitCursor(false);
    if (!ok)
        msg.MsgError(QStringLiteral("Erro na Compactação dos dados.\rErro ") + error);
    else if (m_host.hasSelectedItem())
        msg.MsgInfo(QStringLiteral("Backup Concluído com sucesso !!! "));
}

void BackupController::actRestoreExecute()
{
    if (m_busy)
        return;
    SorvikMessages &msg = m_host.messages();
    QString archive, folder;
    if (!m_host.ShowRestoreDialog(&archive, &folder))
        return;
    // The current data are only at stake when the folder holds a database in use by the
    // products (a restore into another folder changes nothing of theirs).
    const QStringList live = liveDatabasesIn(folder);
    const QString question = live.isEmpty()
        ? QStringLiteral("Deseja restaurar os arquivos do backup %1 na pasta %2 ???").arg(archive, folder)
        : QStringLiteral("ATENÇÃO !!! Deseja realmente restaurar os arquivos???\r"
                         "Esta operação apagará os dados atuais.\r(%1)")
              .arg(live.join(QStringLiteral(", ")));
    if (!msg.MsgConfirm(question))
        return;
    const QString drive = BackupPlan::floppyDrive(archive);
    if (!drive.isEmpty())
        msg.MsgInfo(QStringLiteral("Insira o disco no drive ") + drive);
    m_host.showWait(QStringLiteral("Aguarde, restaurando dados..."));
    m_busy = true;
    m_host.setWaitCursor(true);
    ZipArchiveRestorer restorer;
    restorer.onProgress = [this](int p) { zipBackupTotalPercentDone(p); };
    restorer.onOverwrite = [this](const QString &name, const QString &target, bool inUse) {
        return zipRestorePromptForOverwrite(name, target, inUse);
    };
    restorer.onBadCrc = [this](const QString &name) { zipBackupBadCRC(name); };
    QString error;
    const bool ok = restorer.restore(archive, folder, &error);
    m_busy = false;
    m_host.hideWait();
    m_host.setWaitCursor(false);
    if (!ok)
        msg.MsgError(QStringLiteral("Erro ao Restaurar os dados.\rErro ") + error);
    else if (restorer.restored.isEmpty() && !restorer.declined.isEmpty())
        // Every file kept as it was: nothing was restored, which is no success.
        msg.MsgInfo(QStringLiteral("Nenhum arquivo foi restaurado: os arquivos atuais foram mantidos (%1).")
                        .arg(restorer.declined.join(QStringLiteral(", "))));
    else if (!restorer.declined.isEmpty())
        msg.MsgInfo(QStringLiteral("Restauração concluída, exceto os arquivos mantidos como estavam: %1.")
                        .arg(restorer.declined.join(QStringLiteral(", "))));
    else if (m_host.hasSelectedItem())
        msg.MsgInfo(QStringLiteral("Restauração Concluída com sucesso !!! "));
}
