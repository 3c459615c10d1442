#include <gtest/gtest.h>
#include "framework/login/PasswordHash.h"
#include "framework/routines/Application.h"

// Every test program runs with the program's application object, so widget and event tests need
// nothing more, and an error escaping a handler is shown as the program shows it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As in the program: the browser tab's web engine needs it before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GuardedApplication app(argc, argv);
    // The program's locale and Qt's Portuguese texts, as the program's start-up sets them
    // (ProgramStartup.cpp): a screenshot shows what a user sees, and a test sees the dates and
    // numbers Qt formats by itself as the user does.
    InstallPortugueseTranslations(app);
    // Stored passwords at libsodium's cheapest cost: the tests that need a user with a password
    // check the log-in, not the hash's strength (tests/framework/login/PasswordHashTest.cpp
    // checks the program's own cost).
    // VT_TEST_HASH_COST=program keeps the program's own cost, to measure what the seam saves.
    if (qgetenv("VT_TEST_HASH_COST") != "program")
        PasswordHash::setCostForTests(PasswordHash::Cost::Cheapest);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
