#include <gtest/gtest.h>
#include "framework/routines/Application.h"

// Every test program runs with the program's application object, so widget and event tests need
// nothing more, and an error escaping a handler is shown as the program shows it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
