// A connection whose server restarted (a private one on 127.0.0.1, tools/fbserver.sh): the call
// that meets the broken link is told in Portuguese, the transaction it was in is undone on the
// server, and the connection's next action attaches again, its statements running with what
// was bound to them; while the server is down every action is told the same, and the first one
// after it is back goes through. The connection used to stay broken until the program closed.

#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "tests/support/PrivateServer.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

class LostLinkServerTest : public PrivateServerTest
{
protected:
    static void SetUpTestSuite()
    {
        PrivateServerTest::SetUpTestSuite();
        if (!server().started())
            return;
        db::Connection maker;
        maker.create(server().params(QStringLiteral("elo.fdb")));
        maker.executeImmediate(QStringLiteral("CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY)"));
    }

    void SetUp() override
    {
        PrivateServerTest::SetUp();
        if (IsSkipped())
            return;
        c.open(server().params(QStringLiteral("elo.fdb")));
        c.executeImmediate(QStringLiteral("DELETE FROM NOTA"));
    }

    QList<int> stored()
    {
        db::Connection reader;
        reader.open(server().params(QStringLiteral("elo.fdb")));
        db::Statement q(reader, QStringLiteral("SELECT ID FROM NOTA ORDER BY ID"));
        QList<int> out;
        for (q.open(); q.next();)
            out << int(q.value(0).toInt());
        return out;
    }

    // Runs `work` in a transaction; the error that stopped it (rolled back), or none.
    template <typename Work>
    std::optional<db::DbError> inTransaction(Work work)
    {
        try {
            c.startTransaction();
            work();
            c.commit();
            return std::nullopt;
        } catch (const db::DbError &e) {
            try {
                if (c.inTransaction())
                    c.rollback();
            } catch (const db::DbError &) {
                // the link's transaction is forgotten all the same
            }
            return e;
        }
    }

    db::Connection c;
};

TEST_F(LostLinkServerTest, TheNextActionAfterARestartAttachesAgainAndNothingHalfSavedStays)
{
    db::Statement ins(c, QStringLiteral("INSERT INTO NOTA (ID) VALUES (?)"));
    ins.bind(0, 1);
    ins.execute();

    // The link breaks between two writes of one transaction: the first one is undone.
    std::optional<db::DbError> e = inTransaction([&] {
        ins.bind(0, 2);
        ins.execute();
        server().stop();
        ASSERT_TRUE(server().start()) << server().startOutput().toStdString();
        ins.bind(0, 3);
        ins.execute();
    });
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->isConnectionLost()) << e->message().toStdString();
    EXPECT_EQ(e->userMessage(), db::ConnectionLostMessage());
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(stored(), QList<int>{1});

    // The next save goes through on the same connection and statement, bound as it was.
    e = inTransaction([&] { ins.execute(); });
    EXPECT_FALSE(e.has_value()) << e->message().toStdString();
    EXPECT_EQ(stored(), (QList<int>{1, 3}));
}

TEST_F(LostLinkServerTest, WhileTheServerIsDownEachActionIsToldAndTheFirstAfterItGoesThrough)
{
    db::Statement ins(c, QStringLiteral("INSERT INTO NOTA (ID) VALUES (?)"));
    db::Statement count(c, QStringLiteral("SELECT COUNT(*) FROM NOTA"));
    count.open();
    count.close();
    server().stop();
    for (int id : {10, 11}) {
        SCOPED_TRACE(id);
        const std::optional<db::DbError> e = inTransaction([&] {
            ins.bind(0, id);
            ins.execute();
        });
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->isConnectionLost()) << e->message().toStdString();
    }
    ASSERT_TRUE(server().start()) << server().startOutput().toStdString();
    // A read by itself, outside a transaction, attaches again too.
    count.open();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 0);
    count.close();
    ins.bind(0, 12);
    EXPECT_FALSE(inTransaction([&] { ins.execute(); }).has_value());
    EXPECT_EQ(stored(), QList<int>{12});
}

} // namespace
