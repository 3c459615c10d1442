// Reloading a form's procedure parameters, against a real database.

#include "framework/dataset/StoredProc.h"
#include "framework/dataset/ProcParams.h"
#include "tests/support/DbFixture.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(ProcParams, RefreshReadsTheParametersAgainAndTextReachesAMemo)
{
    DbFixture f(DbFixture::Schema::Empty);
    f.connection().executeImmediate(QStringLiteral(
        "CREATE PROCEDURE SP_ECO (PTEXTO BLOB SUB_TYPE TEXT, PNUM INTEGER)"
        " RETURNS (RTAMANHO INTEGER, RNUM INTEGER) AS"
        " BEGIN RTAMANHO = CHAR_LENGTH(PTEXTO); RNUM = PNUM; END"));

    QWidget form;
    auto *proc = new StoredProc(&f.connection(), QStringLiteral("SP_ECO"), &form);
    auto *unnamed = new StoredProc(&f.connection(), QString(), &form);   // skipped
    auto *missing = new StoredProc(&f.connection(), QStringLiteral("SP_NAO_EXISTE"), &form);
    auto *orphan = new StoredProc(nullptr, QStringLiteral("SP_ECO"), &form);   // no connection: skipped

    EXPECT_NO_THROW(FixMemoParams(&form));   // the missing procedure's error is ignored
    EXPECT_TRUE(proc->isPrepared());
    EXPECT_EQ(proc->paramCount(), 4);
    EXPECT_FALSE(unnamed->isPrepared());
    EXPECT_FALSE(missing->isPrepared());
    EXPECT_FALSE(orphan->isPrepared());

    const QString memo = QString(40000, u'ç');
    proc->setParam(QStringLiteral("PTEXTO"), memo);
    proc->setParam(QStringLiteral("PNUM"), 7);
    proc->execProc();
    EXPECT_EQ(proc->findParam(QStringLiteral("RTAMANHO"))->value.toInt(), 40000);

    // A refresh forgets the inputs given before.
    RefreshProcParams(*proc);
    EXPECT_TRUE(proc->findParam(QStringLiteral("PNUM"))->value.isNull());
    EXPECT_NO_THROW(RefreshProcParams(*missing));
}
