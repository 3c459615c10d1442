#pragma once
// Where tests put the screenshots a person looks at: <build>/screenshots.

#include <QDir>
#include <QString>

inline QString ScreenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(VT_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}
