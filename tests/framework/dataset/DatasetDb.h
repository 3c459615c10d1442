#pragma once
// A small database of this folder's own for the builder, procedure and dataset tests: made
// once per test program, emptied before each test. Company 1, branch 1 are current.

#include "framework/db/Connection.h"
#include "framework/config/Configuration.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

class DatasetDbTest : public ::testing::Test
{
public:
    static db::Connection &conn() { return fixture()->connection(); }
    static DbFixture *&sharedFixture() { return fixture(); }

protected:
    static DbFixture *&fixture();
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Runs a statement with no parameters.
    static void exec(const QString &sql) { conn().executeImmediate(sql); }
    static qint64 count(const QString &sql);
};
