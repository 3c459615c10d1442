#pragma once
// The permission bits of a file (0640, 0600...), or -1 where it cannot be read.

#include <QFile>
#include <QString>
#include <sys/stat.h>

inline int fileModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
