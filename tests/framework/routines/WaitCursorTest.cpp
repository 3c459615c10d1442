#include "framework/routines/WaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

Qt::CursorShape shown()
{
    const QCursor *c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor;   // none
}

} // namespace

// The hourglass of a save stays up through each statement's own, and the cursor before it comes
// back once the outer work ends and the event loop runs, also when the inner work fails.
TEST(WaitCursorTest, AnInnerHourglassLeavesTheOuterOneAndTheCursorBeforeComesBack)
{
    ASSERT_EQ(shown(), Qt::BitmapCursor);
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    {
        WaitCursor outer;
        EXPECT_EQ(shown(), Qt::WaitCursor);
        try {
            WaitCursor inner;
            EXPECT_EQ(shown(), Qt::WaitCursor);
            throw std::runtime_error("statement failed");
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(shown(), Qt::WaitCursor);
        {
            WaitCursor again;
        }
        QCoreApplication::processEvents();   // the outer work goes on: its hourglass stays
        EXPECT_EQ(shown(), Qt::WaitCursor);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(shown(), Qt::BitmapCursor);
}

// Statements run one after another with no event loop between them (a batch, an import) show one
// hourglass until the loop runs; one that starts after the loop ran shows it again, and each
// time the cursor before comes back whole, also after work that failed.
TEST(WaitCursorTest, WorkInALoopShowsOneHourglassUntilTheEventLoopRuns)
{
    ASSERT_EQ(shown(), Qt::BitmapCursor);
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    for (int i = 0; i < 100; ++i) {
        try {
            WaitCursor statement;
            EXPECT_EQ(shown(), Qt::WaitCursor);
            if (i % 10 == 9)
                throw std::runtime_error("statement failed");
        } catch (const std::runtime_error &) {
        }
    }
    EXPECT_EQ(shown(), Qt::WaitCursor);   // until the screen can show a cursor again
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), Qt::IBeamCursor);   // one hourglass was set, one taken away

    for (int round = 0; round < 2; ++round) {
        {
            WaitCursor statement;
            EXPECT_EQ(shown(), Qt::WaitCursor);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), Qt::IBeamCursor);
    }
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(shown(), Qt::BitmapCursor);
}
