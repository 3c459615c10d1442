#include "framework/routines/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString &lastFolder()
{
    static QString folder;
    return folder;
}

QString defaultFolder()
{
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace

QString FileDialogStart(const QString &proposed)
{
    const QString text = proposed.trimmed();
    if (!text.isEmpty() && QFileInfo(text).isAbsolute())
        return text;
    const QString folder = defaultFolder();
    return text.isEmpty() ? folder : QDir(folder).filePath(text);
}

void RememberFileDialogChoice(const QString &chosen)
{
    if (chosen.trimmed().isEmpty())
        return;
    const QFileInfo info(chosen);
    lastFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}
