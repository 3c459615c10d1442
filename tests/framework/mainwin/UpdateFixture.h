#pragma once
// UpdateFixture: the maker's programs laid out as they are installed (one folder each beside this
// program's), with our version marker in each program file, and a local server standing in for the
// maker's update server.

#include "framework/mainwin/UpdateCheck.h"
#include "framework/routines/FileVersion.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class UpdateFixture : public ::testing::Test
{
public:
    // Writes a program file carrying the version marker amid other bytes (empty version: a file
    // without the marker).
    void install(const QString &relativeFile, const QByteArray &version)
    {
        const QString path = m_root.filePath(relativeFile);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, '\x7f'));
        if (!version.isEmpty())
            f.write(QByteArray(VT_FILE_VERSION_PREFIX) + version + '\0');
        f.write(QByteArray(200, '\x01'));
    }
    // This program "Pelmora/VtPelmora"; accounting 1.2.3.4 and automation 3.0.0.1 beside it,
    // payroll not installed.
    void installUsual()
    {
        install(QStringLiteral("Pelmora/VtPelmora"), "2.5.1.9");
        install(QStringLiteral("Kolvar/VtKolvar"), "1.2.3.4");
        install(QStringLiteral("Zimber/VtZimber"), "3.0.0.1");
    }
    UpdateCheck::Settings settings(const QUrl &updateUrl) const
    {
        UpdateCheck::Settings s;
        s.updateUrl = updateUrl;
        s.site = QStringLiteral("www.valtri.com.br");
        s.programFile = m_root.filePath(QStringLiteral("Pelmora/VtPelmora"));
        s.systemName = QStringLiteral("Pelmora");
        return s;
    }
    static QStringList texts(const QList<UpdateRow> &rows)
    {
        QStringList t;
        for (const UpdateRow &r : rows)
            t << r.text;
        return t;
    }
    static QStringList links(const QList<UpdateRow> &rows)
    {
        QStringList t;
        for (const UpdateRow &r : rows)
            t << r.link;
        return t;
    }

    // An update file listing all four products.
    static QByteArray updateFile(const QByteArray &eol = "\r\n")
    {
        return "[update]" + eol + "kolvar=1.2.3.10" + eol + "pagon=4.0.0.0" + eol + "pelmora=2.5.1.9" + eol
               + "zimber=2.9.9.9" + eol + "[link]" + eol + "kolvar=https://www.valtri.com.br/d/kolvar.exe" + eol
               + "pagon=https://www.valtri.com.br/d/pagon.exe" + eol + "pelmora=https://www.valtri.com.br/d/pelmora.exe"
               + eol + "zimber=https://www.valtri.com.br/d/zimber.exe" + eol;
    }

    QTemporaryDir m_root;
};
