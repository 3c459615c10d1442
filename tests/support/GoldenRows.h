#pragma once
// CompareGoldenRows: rows of text ("a|b|c", one a line) against their golden file, line by line
// and field by field, each difference named by its line and field (the first line may name the
// fields). A missing golden file is written, so a new set of rows is looked at once and kept;
// VT_UPDATE_GOLDEN=1 writes it again.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

inline void CompareGoldenRows(const QString &path, const QStringList &actual, bool firstLineNamesFields = false)
{
    QFile f(path);
    if (!f.exists() || qEnvironmentVariableIntValue("VT_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(f).absolutePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write((actual.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList golden = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(actual.size(), golden.size()) << QFileInfo(path).fileName().toStdString();
    const QStringList names = firstLineNamesFields && !golden.isEmpty() ? golden.first().split(QLatin1Char('|')) : QStringList();
    for (qsizetype i = 0; i < golden.size(); ++i) {
        const QStringList want = golden[i].split(QLatin1Char('|')), got = actual[i].split(QLatin1Char('|'));
        ASSERT_EQ(got.size(), want.size()) << "line " << i + 1 << ": " << actual[i].toStdString();
        for (qsizetype c = 0; c < want.size(); ++c)
            EXPECT_EQ(got[c], want[c]) << "line " << i + 1 << " field "
                                       << (c < names.size() ? names[c] : QString::number(c + 1)).toStdString();
    }
}
