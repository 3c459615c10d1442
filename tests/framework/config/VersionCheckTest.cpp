#include "framework/config/VersionCheck.h"
#include "tests/support/TestHooks.h"

#include "Version.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(VersionCheck, ComparesTheTextsExactly)
{
    EXPECT_EQ(ProgramVersionText(), QStringLiteral(VT_VERSION_STRING)); // four numbers, "%d.%d.%d.%d"
    const struct
    {
        std::optional<QString> database;
        VersionCheckOutcome outcome;
    } cases[] = {
        {QString("2.5.1.4"), VersionCheckOutcome::Same},
        {QString("2.5.1.4 "), VersionCheckOutcome::Differ},
        {QString("2.5.1.04"), VersionCheckOutcome::Differ},
        {QString("2.5.1.3"), VersionCheckOutcome::Differ},
        {QString(""), VersionCheckOutcome::Differ}, // a row with a null version
        {std::nullopt, VersionCheckOutcome::NoCheck}, // an empty table
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompareVersions(c.database, "2.5.1.4"), c.outcome) << c.database.value_or("<no row>").toStdString();
}

TEST(VersionCheck, ShowsTheNoticeOnlyOnADifference)
{
    QStringList shown;
    TestHooks hooks;
    hooks.setVersionNotice([&](const QString &db, const QString &program) { shown << db + "|" + program; });
    EXPECT_FALSE(CheckVersion(QString("2.5.1.4"), "2.5.1.4"));
    EXPECT_FALSE(CheckVersion(std::nullopt, "2.5.1.4"));
    EXPECT_TRUE(CheckVersion(QString("2.5.1.04"), "2.5.1.4"));
    EXPECT_EQ(shown, QStringList({"2.5.1.04|2.5.1.4"}));
}

// Whichever way the notice is closed, the program must end.
TEST(VersionCheck, TheNoticeEndsTheProgramByOkAndByItsCloseBox)
{
    for (const bool closeBox : {false, true}) {
        QString db, program;
        QTimer::singleShot(0, [&] {
            auto *notice = qobject_cast<TfrmSobreVersion *>(QApplication::activeModalWidget());
            ASSERT_NE(notice, nullptr);
            db = notice->lblVersaoBanco->text();
            program = notice->lblVersaoPrograma->text();
            if (!closeBox)
                EXPECT_TRUE(SaveScreenshot(notice, QStringLiteral("version_notice.png")));
            if (closeBox)
                notice->close();
            else
                notice->findChild<QPushButton *>("btnOk")->click();
        });
        EXPECT_TRUE(CheckVersion(QString("2.5.0.9"), "2.5.1.4")) << (closeBox ? "close box" : "Ok");
        EXPECT_EQ(db, "2.5.0.9");
        EXPECT_EQ(program, "2.5.1.4");
    }
}
