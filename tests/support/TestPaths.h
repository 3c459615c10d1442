#pragma once
// Where tests put the screenshots a person looks at: <build>/screenshots; and SaveScreenshot,
// which takes one and checks that there is something in it to look at.
//
//   EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("dialog.png")));

#include "tests/support/SourceTree.h"
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

inline QString ScreenshotPath(const QString &name)
{
    const QString dir = BuildPath("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Grabs the widget into ScreenshotPath(name) and checks the picture: as large as the widget,
// painted (more than a handful of colours: a blank or one-colour area is a screen that did not
// draw), and written to a file that reads back the same size. The picture is given back through
// `shot` when asked, for a comparison with another one.
inline ::testing::AssertionResult SaveScreenshot(QWidget *w, const QString &name, QImage *shot = nullptr)
{
    if (!w)
        return ::testing::AssertionFailure() << "no widget for " << name.toStdString();
    const QImage image = w->grab().toImage();
    if (shot)
        *shot = image;
    if (image.isNull() || image.size() != w->size() * w->devicePixelRatioF())
        return ::testing::AssertionFailure() << name.toStdString() << ": the picture is not the widget's size";
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() <= 8; y += 3)
        for (int x = 0; x < image.width() && colours.size() <= 8; x += 3)
            colours.insert(image.pixel(x, y));
    if (colours.size() <= 8)
        return ::testing::AssertionFailure() << name.toStdString() << ": only " << colours.size()
                                             << " colours, nothing was drawn";
    const QString path = ScreenshotPath(name);
    if (!image.save(path))
        return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    if (QImage(path).size() != image.size())
        return ::testing::AssertionFailure() << path.toStdString() << " does not read back";
    return ::testing::AssertionSuccess();
}
