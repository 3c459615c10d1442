#pragma once
// CompareGolden, CompareGoldenFile: a printed text page set against its golden file
// (tests/fiscal/books/golden, or a file of another test folder),
// run by run: page, line, column, font and text. A missing golden file is written (so a new
// layout is looked at once and kept); VT_UPDATE_GOLDEN=1 writes them all again.

#include "tests/support/SourceTree.h"
#include "framework/textprint/TextPages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

inline QString GoldenPath(const QString &name)
{
    return SourcePath("/tests/fiscal/books/golden/") + name;
}

// The same against a golden file of another folder of the tests (a path under tests/).
inline void CompareGoldenFile(const QString &path, const QString &name, const std::vector<textprint::TextPage> &pages);

inline void CompareGolden(const QString &name, const std::vector<textprint::TextPage> &pages)
{
    CompareGoldenFile(GoldenPath(name), name, pages);
}

inline void CompareGoldenFile(const QString &path, const QString &name, const std::vector<textprint::TextPage> &pages)
{
    const QString dump = textprint::dumpPages(pages);
    QFile f(path);
    if (!f.exists() || qEnvironmentVariableIntValue("VT_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(f).absolutePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dump.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<textprint::TextPage> golden;
    ASSERT_TRUE(textprint::parseDump(QString::fromUtf8(f.readAll()), golden)) << name.toStdString();
    ASSERT_EQ(pages.size(), golden.size()) << name.toStdString() << ": pages";
    int differences = 0;
    for (size_t p = 0; p < pages.size() && differences < 10; ++p) {
        auto sorted = [](std::vector<textprint::TextRun> runs) {
            std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) {
                return a.line != b.line ? a.line < b.line : a.column < b.column;
            });
            return runs;
        };
        const auto got = sorted(pages[p].runs), want = sorted(golden[p].runs);
        EXPECT_EQ(got.size(), want.size()) << name.toStdString() << " page " << p + 1 << ": runs";
        for (size_t r = 0; r < std::min(got.size(), want.size()) && differences < 10; ++r) {
            const auto &g = got[r], &w = want[r];
            if (g.line != w.line || g.column != w.column || !(g.font == w.font) || g.text != w.text) {
                ++differences;
                ADD_FAILURE() << name.toStdString() << " page " << p + 1 << " line " << w.line << " column " << w.column
                              << "\n  want: " << w.text.toStdString() << "\n  got:  (" << g.line << "," << g.column << ") "
                              << g.text.toStdString();
            }
        }
    }
}
