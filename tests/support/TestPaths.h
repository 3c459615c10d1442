#pragma once
// Where tests put the pictures a person looks at: <build>/screenshots; and SaveScreenshot, which
// takes one and checks that there is something in it to look at. Every picture goes through it.
//
//   EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("dialog.png")));
//
// The tests that write there carry the ctest label "screenshots" (`ctest -L screenshots`): their
// program names them in vt_test's SCREENSHOTS (tests/CMakeLists.txt), and under ctest a test
// that writes a picture without being named fails here.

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
    // ctest tells every test whether its program names it (VT_SCREENSHOTS 1 or 0); a program run
    // by hand is told nothing and writes its pictures all the same.
    if (qgetenv("VT_SCREENSHOTS") == "0")
        ADD_FAILURE() << name.toStdString() << " goes to the screenshots, but this test is not labelled "
                      << "\"screenshots\": name it in SCREENSHOTS of its program's vt_test "
                      << "(the folder's CMakeLists.txt)";
    const QString dir = BuildPath("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Writes the picture to ScreenshotPath(name) and checks it: painted (more than a handful of
// colours: a blank or one-colour area is a screen that did not draw), and written to a file that
// reads back the same size. For a picture a test composes itself (windows over one another, a
// printed page); a widget's goes through the overload below.
inline ::testing::AssertionResult SaveScreenshot(const QImage &image, const QString &name)
{
    if (image.isNull())
        return ::testing::AssertionFailure() << name.toStdString() << ": no picture";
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

// Grabs the widget and saves it as above, after checking that the picture is as large as the
// widget. The picture is given back through `shot` when asked, for a comparison with another one.
inline ::testing::AssertionResult SaveScreenshot(QWidget *w, const QString &name, QImage *shot = nullptr)
{
    if (!w)
        return ::testing::AssertionFailure() << "no widget for " << name.toStdString();
    const QImage image = w->grab().toImage();
    if (shot)
        *shot = image;
    if (image.isNull() || image.size() != w->size() * w->devicePixelRatioF())
        return ::testing::AssertionFailure() << name.toStdString() << ": the picture is not the widget's size";
    return SaveScreenshot(image, name);
}
