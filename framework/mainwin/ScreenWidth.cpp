#include "framework/mainwin/ScreenWidth.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
int g_testWidth = 0;
}

int ScreenWidth()
{
    if (g_testWidth > 0)
        return g_testWidth;
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

bool IsNarrowScreen()
{
    return ScreenWidth() <= 1023;
}

void SetScreenWidthForTests(int width)
{
    g_testWidth = width;
}
