#pragma once
// ArchiveVolumes: an archive spanned over disks is written as files of at most the disk size:
// copia.z01, copia.z02, ... and, last, copia.zip, which is the name the user chose. Put side by
// side, in that order, they are the bytes of one ordinary zip file (cat copia.z?? copia.zip).
// An archive that fits on one disk is just copia.zip.

#include <QString>
#include <QStringList>

class ArchiveVolumes
{
public:
    // The name of volume number (1-based) for every volume but the last one.
    static QString volumeName(const QString &archive, int number);
    // The earlier volumes of the archive found beside it, in order, stopping at the first gap.
    static QStringList existingVolumes(const QString &archive);
    // When the user picks an earlier volume to restore: the set's last file (same name with
    // ".zip") when it is there. Any other path comes back unchanged.
    static QString archiveOfVolume(const QString &path);
};
