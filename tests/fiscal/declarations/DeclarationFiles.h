#pragma once
// ReadDeclarationFile: the lines of a declaration file as the tests read it back: code page 1252,
// every line ended by CR LF (checked), the lines without their ends.

#include "framework/routines/Cp1252.h"

#include <QFile>
#include <QStringList>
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
