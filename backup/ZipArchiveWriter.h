#pragma once
// ZipArchiveWriter writes a zip of the given files, which appears under its name only when it is
// complete: a failed or cancelled run leaves the previous archive (if any) as it was and no
// piece of the new one.
//
// Spanned over disks, the complete archive is first built beside the target under a hidden
// temporary name, then cut into volumes of the disk size (see ArchiveVolumes); before each
// volume from the second on, the caller is asked for the next disk and may cancel. The archive's
// own name is always the last volume, so it only appears when every volume is written; the
// volumes of a cancelled run are removed again.

#include "backup/BackupPlan.h"

#include <QList>
#include <QString>
#include <functional>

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
    bool buildZip(const QString &path, const QList<ZipEntrySource> &entries, int progressSpan,
                  QString *error);
    bool writeVolumes(const QString &built, const QString &archive, qint64 diskSize, QString *error);
    void progress(int percent);
};
