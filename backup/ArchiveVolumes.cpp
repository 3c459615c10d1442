#include "backup/ArchiveVolumes.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString stem(const QString &archive)
{
    const QFileInfo fi(archive);
    const QString suffix = fi.suffix();
    return suffix.isEmpty() ? archive : archive.left(archive.size() - suffix.size() - 1);
}

} // namespace

QString ArchiveVolumes::volumeName(const QString &archive, int number)
{
    return stem(archive) + QStringLiteral(".z%1").arg(number, 2, 10, QLatin1Char('0'));
}

QStringList ArchiveVolumes::existingVolumes(const QString &archive)
{
    QStringList found;
    for (int n = 1;; ++n) {
        const QString name = volumeName(archive, n);
        if (!QFileInfo(name).isFile())
            break;
        found.append(name);
    }
    return found;
}

QString ArchiveVolumes::archiveOfVolume(const QString &path)
{
    static const QRegularExpression volume(QStringLiteral("^(.*)\\.z[0-9]{2,}$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = volume.match(path);
    if (!m.hasMatch())
        return path;
    // The last volume normally keeps the ".zip" the user gave the archive.
    const QString last = m.captured(1) + QStringLiteral(".zip");
    return QFileInfo(last).isFile() ? last : path;
}
