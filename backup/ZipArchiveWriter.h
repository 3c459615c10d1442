#pragma once
// ZipArchiveWriter writes a zip of the given files, which appears under its name only when it is
// complete: a failed or cancelled run leaves the previous archive (if any) as it was and no
// piece of the new one.
//
// The archive is first built in the run's work folder (WorkFolder: in the program's own state
// folder, never beside the archive, where a restore could have put a file of the same name, and
// removed by the next run when this one is killed) with ZipFileBuilder (a standard zip, its files
// deflated on several threads). Put in place by one rename when the work folder is on the
// archive's disk, else copied under a temporary name beside it first. Spanned over disks,
// it is then cut into volumes of the disk size (see ArchiveVolumes), each written whole under a
// temporary name; before each volume from the second on, the caller is asked for the next disk
// and may cancel. Only when every volume is complete do they replace the previous set, the
// archive's own name last; a failed or cancelled run removes what it wrote.
//
// Archives and volumes get the mode of the strictest database file, never more than 0660.

#include "backup/BackupPlan.h"

#include <QList>
#include <QString>
#include <functional>
#include <sys/types.h>

class WorkFolder;

class ZipArchiveWriter
{
public:
    struct Options
    {
        bool spanning = false;
        qint64 diskSize = 0;   // bytes per volume when spanning
    };

    std::function<void(int percent)> onProgress;     // 0-100
    std::function<bool()> shouldCancel;               // polled while compressing
    std::function<bool(int diskNumber)> onNextDisk;   // false cancels

    bool write(const QString &archive, const QList<ZipEntrySource> &entries, const Options &options,
               QString *error);

    static QString cancelledText() { return QStringLiteral("Operação cancelada."); }

private:
    bool buildZip(const QString &path, const QList<ZipEntrySource> &entries, int progressSpan, QString *error);
    bool writeVolumes(const QString &built, const QString &archive, qint64 diskSize, mode_t mode,
                      WorkFolder &work, QString *error);
    void progress(int percent);
};
