#pragma once
// A fresh database with the context object and the data module on it, and a helper that
// makes users the way the users register stores them (passwords as Argon2id hashes).

#include "framework/login/PasswordHash.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/MessageBoxes.h"
#include "tests/support/DbFixture.h"

#include <QStringList>
#include <optional>

struct NewUser
{
    QString login;
    std::optional<QString> password;   // hashed; none: US_SENHA stays null
    std::optional<QString> stored;     // written as it is into US_SENHA (old or unusable values)
    QString name;
    int group = -1;                    // -1: the fixture's group; 0: the row is a group
    const char *lockUser = "N";
    int lockCount = 0;
    const char *forcePass = "N";
    const char *locked = "N";
};

class LoginTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysDataModules = new TsysDataModules;
        sysDataModules->ValtriServer->Open(fixture().params());
        setMessageBoxProvider(&boxes);
        groupId = addUser({.login = "operadores", .name = "OPERADORES", .group = 0});
    }
    void TearDown() override
    {
        setMessageBoxProvider(nullptr);
        delete sysDataModules;
        sysDataModules = nullptr;
        FreeSysControl(false);
        DbTest::TearDown();
    }
    TsysDataModules &dm() { return *sysDataModules; }

    int addUser(const NewUser &u)
    {
        db::Value senha;
        if (u.stored)
            senha = db::Value(*u.stored);
        else if (u.password)
            senha = db::Value(PasswordHash::hash(*u.password));
        const int group = u.group < 0 ? groupId : u.group;
        return db::callProcedure(dm().conn(), QStringLiteral("SP_INSERT_USUARIO"),
                                 {{"PUS_LOGIN", u.login},
                                  {"PUS_NOME", u.name.isEmpty() ? u.login.toUpper() : u.name},
                                  {"PUS_SENHA", senha},
                                  {"PUS_LOCKUSER", u.lockUser},
                                  {"PUS_LOCKCOUNT", u.lockCount},
                                  {"PUS_FORCEPASS", u.forcePass},
                                  {"PUS_LOCKED", u.locked},
                                  {"PUS_GRUPO", group == 0 ? db::Value() : db::Value(group)}})
            .value("RID_USUARIO")
            .toInt32();
    }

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

    RecordingMessageBoxProvider boxes;
    int groupId = 0;
};
