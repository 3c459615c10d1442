#pragma once
// ExpectSameAsGolden: a declaration file compared with its golden copy in golden/, line by line
// and field by field (a field named by its layout, or by its place in a delimited line), so that
// a difference names the line and the field. VT_WRITE_GOLDEN=1 writes the golden copy again.
// ReadDeclarationFile: the lines of a written file as the tests read it back.

#include "tests/support/SourceTree.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/FixedWidth.h"

#include <QFile>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

// The lines of a declaration file (code page 1252, every line ended by CR LF, checked), without
// their ends.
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

using GoldenFields = QList<QPair<QString, QString>>;
using GoldenSplitter = std::function<GoldenFields(const QString &line)>;

// The fields of a fixed-width line as they stand in the line, by the layout its start chooses;
// a line its layout refuses (a field that breaks its table) fails the test.
inline GoldenSplitter FixedWidthFields(std::function<const fixedwidth::RecordLayout &(const QString &line)> layoutOf)
{
    return [layoutOf](const QString &line) {
        GoldenFields out;
        const fixedwidth::RecordLayout &l = layoutOf(line);
        try {
            l.read(line);
        } catch (const fixedwidth::FixedWidthError &e) {
            ADD_FAILURE() << e.what() << ": " << line.toStdString();
        }
        out.append({QStringLiteral("(length)"), QString::number(line.size())});
        for (const auto &f : l.fields())
            out.append({l.name() + u'.' + f.name, line.mid(f.start - 1, f.width)});
        return out;
    };
}

// The fields of a "|"-delimited line, numbered from 1 after the record's tag.
inline GoldenFields DelimitedFields(const QString &line)
{
    GoldenFields out;
    const QStringList parts = line.split(u'|');
    for (int i = 0; i < parts.size(); ++i)
        out.append({parts.value(0) + u'.' + QString::number(i), parts[i]});
    return out;
}

inline void ExpectSameAsGolden(const QString &path, const QString &goldenName, const GoldenSplitter &split)
{
    const QString golden = SourcePath("/tests/fiscal/declarations/golden/") + goldenName;
    if (qEnvironmentVariableIntValue("VT_WRITE_GOLDEN") == 1) {
        QFile::remove(golden);
        QFile::copy(path, golden);
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << "lines end in CR LF";
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "every line ends in CR LF";
    const QStringList got = fixedwidth::readLines(path);
    const QStringList want = fixedwidth::readLines(golden);
    ASSERT_EQ(got.size(), want.size()) << goldenName.toStdString();
    for (int i = 0; i < want.size(); ++i) {
        const GoldenFields g = split(got[i]);
        const GoldenFields w = split(want[i]);
        ASSERT_EQ(g.size(), w.size()) << "line " << i + 1 << ": " << got[i].toStdString();
        for (int f = 0; f < w.size(); ++f)
            EXPECT_EQ(g[f].second.toStdString(), w[f].second.toStdString())
                << goldenName.toStdString() << " line " << i + 1 << " field " << w[f].first.toStdString();
    }
}
