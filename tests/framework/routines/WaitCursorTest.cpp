#include "framework/routines/WaitCursor.h"

#include <gtest/gtest.h>

namespace {

Qt::CursorShape shown()
{
    const QCursor *c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor;   // none
}

} // namespace

// The hourglass of a save stays up through each statement's own, and the cursor before it comes
// back once the outer work ends, also when the inner work fails.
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
        EXPECT_EQ(shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(shown(), Qt::BitmapCursor);
}
