#pragma once
// BuildMasterMenu, BuildAcess, RightsSource: the rights stored in the database as the menu's states.
//
// Two builds run after every log-in (and when the users register saves the logged-in user):
//   BuildMasterMenu   shows only the items on which the installation's reserved master login has
//                     some right, for every user: what the installation offers at all;
//   BuildAcess        sets every item's Options from the logged-in user's rights, which enables
//                     the items the user may open (partial or browse) and disables the rest.
//
// The walks take the main menu (the menu bar) and visit its items depth first, parents before
// their children, every TMenuSecurity at any depth: the children of hidden or restricted items
// too, and the rights items inside plain groups.
//
// The rules run on any RightsSource, so that they can be checked without a database; the
// functions at the end run them on the framework data module's connection, each inside the
// main transaction (one is started when none is open and ended again).

#include "framework/mainwin/MenuSecurity.h"

#include <memory>

class QWidget;

namespace db {
class Connection;
class ProcedureCall;
} // namespace db

class RightsSource
{
public:
    virtual ~RightsSource() = default;
    // The option bits of a user on an access id.
    virtual TSecurityOptions AccessOptions(int userId, int accessId) = 0;
    // True when the user has any of the five rights on the access id.
    virtual bool HasAnyAccess(int userId, int accessId) = 0;
    // The id of the reserved master login, 0 when the users table has none.
    virtual int MasterUserId() = 0;
};

// Rights read through the stored procedures SP_LOCATE_ACESSO and SP_LOCATE_USUARIO.
class DatabaseRightsSource : public RightsSource
{
public:
    explicit DatabaseRightsSource(db::Connection &c);
    ~DatabaseRightsSource() override;
    TSecurityOptions AccessOptions(int userId, int accessId) override;
    bool HasAnyAccess(int userId, int accessId) override;
    int MasterUserId() override;

    // The option bits of one row of SP_LOCATE_ACESSO's outputs ("S" adds the bit; a missing
    // output counts as "N").
    static TSecurityOptions OptionsOf(db::ProcedureCall &sp);

private:
    db::ProcedureCall &locate(int userId, int accessId);
    db::Connection &m_conn;
    std::unique_ptr<db::ProcedureCall> m_locate;
};

namespace menurights {
// Raises SysError "BuildAcess [parametro nulo]" when menu is null.
void BuildAcess(RightsSource &source, int userId, const QWidget *menu);
// Raises SysError "BuildAcessValidated [parametro nulo]" when menu is null.
void BuildAcessValidated(RightsSource &source, int userId, const QWidget *menu);
// BuildAcessValidated with the master login; nothing when there is none.
void BuildMasterMenu(RightsSource &source, const QWidget *menu);
// Takes every right away (every item disabled): between one user's log-out and the next
// user's rights, the menu must not keep the previous user's rights.
void ClearAcess(const QWidget *menu);
} // namespace menurights

// The same on the framework data module (sysDataModules), each in the begin-if-none transaction.
TSecurityOptions GetAccessOptions(int userId, int accessId);
bool HasAnyAccess(int userId, int accessId);
// 2 (browse) when the user may work on the branch, else 0 (SP_LOCATE_ACESSO_EMP).
TSecurityOptions GetCompanyAccess(int userId, int companyId, int branchId);
void BuildAcess(int userId, const QWidget *menu);
void BuildMasterMenu(const QWidget *menu);
void BuildAcessValidated(int userId, const QWidget *menu);
