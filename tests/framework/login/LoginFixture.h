#pragma once
// A fresh database with the context object and the data module on it, and a helper that
// makes users the way the users register stores them (passwords as Argon2id hashes).

#include "framework/db/Statement.h"
#include "framework/login/PasswordHash.h"
#include "framework/login/UserLogin.h"
#include "tests/support/FrameworkDbTest.h"

#include <QStringList>
#include <memory>

using NewUser = UserSeed;

class LoginTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        m_userLogin = std::make_unique<UserLogin>(dm());
        groupId = addUser({.login = "operadores", .name = "OPERADORES", .group = 0});
        defaultGroup = groupId;
    }
    void TearDown() override
    {
        m_userLogin.reset();
        FrameworkDbTest::TearDown();
    }
    using FrameworkDbTest::addUser;
    // The log-in on the data module; tests script its dialogs.
    UserLogin &userLogin() { return *m_userLogin; }
    std::unique_ptr<UserLogin> m_userLogin;

    // One column of a user's row, read on the fixture's own connection: what is committed.
    QString column(int userId, const QString &name)
    {
        db::Statement st(fixture().connection(),
                         QStringLiteral("select %1 from usuario where id_usuario = ?").arg(name));
        st.bind(0, userId);
        st.open();
        if (!st.next())
            return QStringLiteral("<no row>");
        const QString v = st.isNull(0) ? QStringLiteral("<null>") : st.value(0).toString();
        st.close();
        return v;
    }

    // Every row of the users table as text, to show that nothing was written.
    QStringList usersTable()
    {
        QStringList rows;
        db::Statement st(fixture().connection(), QStringLiteral("select * from usuario order by id_usuario"));
        for (st.open(); st.next();) {
            QStringList cols;
            for (int i = 0; i < st.columnCount(); ++i)
                cols << (st.isNull(i) ? QStringLiteral("<null>") : st.value(i).toString());
            rows << cols.join(u'|');
        }
        return rows;
    }

    QStringList errorsShown() const
    {
        QStringList texts;
        for (const auto &b : boxes.shown) {
            EXPECT_EQ(b.caption, QStringLiteral("Erro"));
            texts << b.text;
        }
        return texts;
    }

    int groupId = 0;
};
