#pragma once
// ReadDeclarationFile, ReadAgainstGolden: the lines of a declaration file as the tests read it
// back (code page 1252, every line ended by CR LF, checked; the lines without their ends), and a
// written file beside its golden file.

#include "framework/routines/Cp1252.h"

#include <QFile>
#include <QStringList>
#include <utility>
#include <gtest/gtest.h>

inline QStringList ReadDeclarationFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
    QStringList lines = cp1252::decode(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The written file's lines and the golden file's. With VT_WRITE_GOLDEN set in the environment
// the golden file is first replaced by the written one (then looked at before it is committed).
inline std::pair<QStringList, QStringList> ReadAgainstGolden(const QString &written, const QString &golden)
{
    if (qEnvironmentVariableIsSet("VT_WRITE_GOLDEN")) {
        QFile::remove(golden);
        QFile::copy(written, golden);
    }
    return {ReadDeclarationFile(written), ReadDeclarationFile(golden)};
}
