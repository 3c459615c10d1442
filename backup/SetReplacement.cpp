#include "backup/SetReplacement.h"

#include "backup/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Journal lines: "A <hidden> <name>" a file moved aside, "P <name>" a new file taking its name,
// "W" the new set whole; names in hexadecimal, so that no byte of a name can break a line.
QByteArray hex(const QByteArray &name) { return name.toHex(); }

void step(const char *name, const QByteArray &file)
{
    if (SetReplacement::stepHook())
        SetReplacement::stepHook()(name, QFile::decodeName(file));
}

} // namespace

std::function<void(const char *, const QString &)> &SetReplacement::stepHook()
{
    static std::function<void(const char *, const QString &)> hook;
    return hook;
}

SetReplacement::~SetReplacement()
{
    if (!m_done)
        rollBack();
}

void SetReplacement::journal(const QByteArray &line)
{
    if (m_journalFd < 0)
        return;
    const QByteArray bytes = line + '\n';
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_journalFd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
    ::fsync(m_journalFd);
}

void SetReplacement::closeJournal()
{
    if (m_journalFd >= 0) {
        ::unlink(m_journal.constData());
        ::close(m_journalFd);
        m_journalFd = -1;
    }
}

bool SetReplacement::moveAside(const QStringList &earlier, QString *error)
{
    if (m_journalFd < 0 && !earlier.isEmpty()) {
        m_journal = QFile::encodeName(QFileInfo(earlier.first()).absolutePath() + QStringLiteral("/.vtsorvik-troca-XXXXXX"));
        m_journalFd = ::mkostemp(m_journal.data(), O_CLOEXEC);
        if (m_journalFd < 0) {
            *error = CheckedFile::failureText(earlier.first(), errno);
            return false;
        }
        ::flock(m_journalFd, LOCK_EX);
    }
    for (const QString &file : earlier) {
        const QFileInfo fi(file);
        if (!fi.isFile())
            continue;
        QByteArray hidden = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.vtsorvik-anterior-XXXXXX"));
        const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
        int err = errno;
        if (fd >= 0) {
            ::close(fd);
            const QByteArray name = QFile::encodeName(fi.absoluteFilePath());
            journal("A " + hex(hidden) + ' ' + hex(name));
            if (::rename(name.constData(), hidden.constData()) == 0) {
                m_aside.push_back({name, hidden});
                step("aside", name);
                continue;
            }
            err = errno;
            ::unlink(hidden.constData());
        }
        *error = CheckedFile::failureText(file, err);
        rollBack();
        return false;
    }
    return true;
}

void SetReplacement::placed(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
    journal("P " + hex(name));
    m_placed.push_back(name);
    step("placed", name);
}

void SetReplacement::rollBack()
{
    for (const QByteArray &name : m_placed)
        ::unlink(name.constData());
    m_placed.clear();
    for (const Aside &a : m_aside)
        ::rename(a.hidden.constData(), a.name.constData());
    m_aside.clear();
    closeJournal();
    m_done = true;
}

void SetReplacement::finish()
{
    journal("W");
    step("whole", m_journal);
    for (const Aside &a : m_aside)
        ::unlink(a.hidden.constData());
    m_aside.clear();
    m_placed.clear();
    closeJournal();
    m_done = true;
}

QStringList SetReplacement::recover(const QString &folder)
{
    QStringList ended;
    const QStringList journals =
        QDir(folder).entryList({QStringLiteral(".vtsorvik-troca-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &j : journals) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(j));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A swap still running in another run holds its journal.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QFile f;
        QByteArray text;
        if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            text = f.readAll();
        f.close();
        std::vector<std::pair<QByteArray, QByteArray>> aside;   // hidden, name
        std::vector<QByteArray> placed;
        bool whole = false;
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(0) == "A" && parts.size() == 3)
                aside.emplace_back(QByteArray::fromHex(parts[1]), QByteArray::fromHex(parts[2]));
            else if (parts.value(0) == "P" && parts.size() == 2)
                placed.push_back(QByteArray::fromHex(parts[1]));
            else if (parts.value(0) == "W")
                whole = true;
        }
        if (whole) {
            // The new set was whole: only the earlier files were left to go.
            for (const auto &[hidden, name] : aside)
                if (::unlink(hidden.constData()) == 0)
                    ended << QFile::decodeName(name);
        } else {
            // Undone: the new files go, the earlier ones get their names back (a file moved
            // aside is only put back when it is still there under its hidden name).
            for (const QByteArray &name : placed)
                ::unlink(name.constData());
            // A name still taken after that was never moved aside (the run stopped before
            // the move): the hidden name is only the empty place kept for it.
            for (const auto &[hidden, name] : aside) {
                if (QFileInfo::exists(QFile::decodeName(name)))
                    ::unlink(hidden.constData());
                else if (::rename(hidden.constData(), name.constData()) == 0)
                    ended << QFile::decodeName(name);
            }
        }
        ::unlink(path.constData());
        ::close(fd);
    }
    return ended;
}
