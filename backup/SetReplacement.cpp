#include "backup/SetReplacement.h"

#include "backup/CheckedFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SetReplacement::~SetReplacement()
{
    if (!m_done)
        rollBack();
}

bool SetReplacement::moveAside(const QStringList &earlier, QString *error)
{
    for (const QString &file : earlier) {
        const QFileInfo fi(file);
        if (!fi.isFile())
            continue;
        QByteArray hidden = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.vtsorvik-anterior-XXXXXX"));
        const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
        int err = errno;
        if (fd >= 0) {
            ::close(fd);
            if (::rename(QFile::encodeName(file).constData(), hidden.constData()) == 0) {
                m_aside.push_back({QFile::encodeName(file), hidden});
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
    m_placed.push_back(QFile::encodeName(fileName));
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
    for (const Aside &a : m_aside)
        ::unlink(a.hidden.constData());
    m_aside.clear();
    m_placed.clear();
    m_done = true;
}
