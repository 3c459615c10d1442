#include "backup/SetReplacement.h"

#include "backup/CheckedFile.h"
#include "backup/WorkFolder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Record lines: "S <name>" a name of the set, "A <hidden> <name>" a file moved aside, "P <name>"
// a new file taking its name, "W" the new set whole; names in hexadecimal, so that no byte of a
// name can break a line.
QByteArray hex(const QByteArray &name) { return name.toHex(); }

QString asideStart() { return WorkFolder::hiddenPrefix() + QStringLiteral("anterior-"); }

void step(const char *name, const QByteArray &file)
{
    if (SetReplacement::stepHook())
        SetReplacement::stepHook()(name, QFile::decodeName(file));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray();
}

// A file the swap made or moved: a regular file of this user's (never a link put in its place).
bool isOwnFile(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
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

bool SetReplacement::moveAside(const QStringList &set, QString *error)
{
    for (const QString &file : set) {
        const QByteArray name = QFile::encodeName(QFileInfo(file).absoluteFilePath());
        if (std::find(m_set.begin(), m_set.end(), name) != m_set.end())
            continue;
        if (!m_work.note("S " + hex(name))) {
            *error = CheckedFile::failureText(m_work.filePath(WorkFolder::recordName()), errno);
            return false;
        }
        m_set.push_back(name);
    }
    for (const QByteArray &name : std::vector<QByteArray>(m_set)) {
        const QString file = QFile::decodeName(name);
        if (!QFileInfo(file).isFile())
            continue;
        QByteArray hidden = QFile::encodeName(QFileInfo(file).absolutePath() + QLatin1Char('/') + asideStart()
                                              + QStringLiteral("XXXXXX"));
        const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
        int err = errno;
        if (fd >= 0) {
            ::close(fd);
            if (m_work.note("A " + hex(hidden) + ' ' + hex(name))
                && ::rename(name.constData(), hidden.constData()) == 0) {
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
    // Only a name of the set: a cut run's record naming another would be refused whole.
    Q_ASSERT(std::find(m_set.begin(), m_set.end(), name) != m_set.end());
    m_work.note("P " + hex(name));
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
    m_done = true;
}

void SetReplacement::finish()
{
    m_work.note("W");
    step("whole", m_set.empty() ? QByteArray() : m_set.front());
    for (const Aside &a : m_aside)
        ::unlink(a.hidden.constData());
    m_aside.clear();
    m_placed.clear();
    m_done = true;
}

bool SetReplacement::endSwap(const QList<QByteArray> &record)
{
    std::vector<QByteArray> set;
    std::vector<std::pair<QByteArray, QByteArray>> aside;   // hidden, name
    std::vector<QByteArray> placed;
    bool whole = false;
    for (const QByteArray &line : record) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.value(0) == "S" && parts.size() == 2)
            set.push_back(QByteArray::fromHex(parts[1]));
        else if (parts.value(0) == "A" && parts.size() == 3)
            aside.emplace_back(QByteArray::fromHex(parts[1]), QByteArray::fromHex(parts[2]));
        else if (parts.value(0) == "P" && parts.size() == 2)
            placed.push_back(QByteArray::fromHex(parts[1]));
        else if (parts.value(0) == "W")
            whole = true;
    }
    if (set.empty())
        return aside.empty() && placed.empty();   // no swap begun
    // The set lies in one folder, and every name the swap touched is of it: a record naming
    // anything else was not written by this program, and nothing it names is touched.
    const QByteArray folder = folderOf(set.front());
    const auto inSet = [&](const QByteArray &name) { return std::find(set.begin(), set.end(), name) != set.end(); };
    const bool sound =
        !folder.isEmpty() && folder.startsWith('/')
        && std::all_of(set.begin(), set.end(), [&](const QByteArray &n) { return folderOf(n) == folder; })
        && std::all_of(placed.begin(), placed.end(), inSet)
        && std::all_of(aside.begin(), aside.end(), [&](const auto &a) {
               const QString hiddenName = QFile::decodeName(a.first.mid(folder.size() + 1));
               return inSet(a.second) && folderOf(a.first) == folder && hiddenName.startsWith(asideStart())
                      && hiddenName.size() == asideStart().size() + 6;
           });
    if (!sound || !QFileInfo(QFile::decodeName(folder)).isDir())
        return false;
    if (whole) {
        // The new set was whole: only the earlier files were left to go.
        for (const auto &[hidden, name] : aside)
            if (isOwnFile(hidden))
                ::unlink(hidden.constData());
        return true;
    }
    // Undone: the new files go, the earlier ones get their names back (a file moved aside is
    // only put back when it is still there under its hidden name).
    for (const QByteArray &name : placed)
        if (isOwnFile(name))
            ::unlink(name.constData());
    // A name still taken after that was never moved aside (the run stopped before the move):
    // the hidden name is only the empty place kept for it.
    for (const auto &[hidden, name] : aside) {
        if (!isOwnFile(hidden))
            continue;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0)
            ::unlink(hidden.constData());
        else
            ::rename(hidden.constData(), name.constData());
    }
    return true;
}
