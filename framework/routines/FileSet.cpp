#include "framework/routines/FileSet.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry
{
    QString target;
    QByteArray name;      // encoded target
    QByteArray temp;      // the new content, apart; empty for a stale file
    QByteArray aside;     // where the earlier file waits; empty when there was none
    bool placed = false;
};

// A hidden file beside the target, made and closed; its name.
QByteArray reserveBeside(const QString &target, const char *what, int *fd)
{
    const QFileInfo fi(target);
    QByteArray pattern = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.')
                                           + QLatin1String(what) + QStringLiteral("-XXXXXX"));
    *fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    return *fd >= 0 ? pattern : QByteArray();
}

// The mode a new file gets (mkostemp makes it readable by its owner only).
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool isRegularFile(const QByteArray &name)
{
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

void writeApart(Entry &e, const QByteArray &bytes)
{
    int fd = -1;
    e.temp = reserveBeside(e.target, "novo", &fd);
    if (fd < 0)
        throw FileWriteError(e.target, writeFailureReason(errno));
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw FileWriteError(e.target, writeFailureReason(err));
        }
        p += n;
        left -= n;
    }
    // Some file systems (network shares, quotas) only refuse the data when it goes to disk.
    if (::fchmod(fd, newFileMode()) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw FileWriteError(e.target, writeFailureReason(err));
    }
    if (::close(fd) != 0)
        throw FileWriteError(e.target, writeFailureReason(errno));
}

// Everything back as it was: the new files gone, the earlier ones under their names again.
void restore(std::vector<Entry> &entries)
{
    for (Entry &e : entries) {
        if (e.placed)
            ::unlink(e.name.constData());
        else if (!e.temp.isEmpty())
            ::unlink(e.temp.constData());
        if (!e.aside.isEmpty())
            ::rename(e.aside.constData(), e.name.constData());
    }
}

} // namespace

void WriteFileSet(const QList<QPair<QString, QByteArray>> &files, const QStringList &stale)
{
    std::vector<Entry> entries;
    for (const auto &[target, bytes] : files)
        entries.push_back({target, QFile::encodeName(target), {}, {}, false});
    for (const QString &target : stale)
        entries.push_back({target, QFile::encodeName(target), {}, {}, false});
    const size_t newCount = size_t(files.size());

    Entry *failed = nullptr;
    int error = 0;
    try {
        // 1. The new files, apart.
        for (size_t i = 0; i < newCount; ++i)
            writeApart(entries[i], files[qsizetype(i)].second);
        // 2. The earlier files aside.
        for (Entry &e : entries) {
            if (!isRegularFile(e.name))
                continue;
            int fd = -1;
            const QByteArray aside = reserveBeside(e.target, "anterior", &fd);
            if (fd < 0) {
                failed = &e;
                error = errno;
                break;
            }
            ::close(fd);
            if (::rename(e.name.constData(), aside.constData()) != 0) {
                error = errno;
                ::unlink(aside.constData());
                failed = &e;
                break;
            }
            e.aside = aside;
        }
        // 3. The new files under their names.
        for (size_t i = 0; !failed && i < newCount; ++i) {
            Entry &e = entries[i];
            if (::rename(e.temp.constData(), e.name.constData()) != 0) {
                error = errno;
                failed = &e;
                break;
            }
            e.placed = true;
        }
    } catch (...) {
        restore(entries);
        throw;
    }
    if (failed) {
        const QString target = failed->target;
        restore(entries);
        throw FileWriteError(target, writeFailureReason(error));
    }
    // 4. The earlier set goes.
    for (const Entry &e : entries)
        if (!e.aside.isEmpty())
            ::unlink(e.aside.constData());
}
