#include "framework/mainwin/MenuRights.h"

#include "framework/db/ProcedureInfo.h"
#include "framework/datamodule/DataModule.h"
#include "framework/login/LoginRules.h"
#include "framework/routines/Errors.h"

#include <QWidget>

// ---------------------------------------------------------------------------------------------
// DatabaseRightsSource

DatabaseRightsSource::DatabaseRightsSource(db::Connection &c) : m_conn(c) {}
DatabaseRightsSource::~DatabaseRightsSource() = default;

db::ProcedureCall &DatabaseRightsSource::locate(int userId, int accessId)
{
    if (!m_locate)
        m_locate = std::make_unique<db::ProcedureCall>(m_conn, QStringLiteral("SP_LOCATE_ACESSO"));
    m_locate->set(QStringLiteral("PID_USUARIO"), userId & 0xFFFF);
    m_locate->set(QStringLiteral("PID_ACESSO"), accessId & 0xFFFF);
    m_locate->execute();
    return *m_locate;
}

TSecurityOptions DatabaseRightsSource::OptionsOf(db::ProcedureCall &sp)
{
    static const struct { const char *output; TSecurityOption bit; } bits[] = {
        {"RAC_PARTIAL", taPartial}, {"RAC_BROWSE", taBrowse}, {"RAC_INSERT", taInsert},
        {"RAC_EDIT", taEdit},       {"RAC_DELETE", taDelete},
    };
    TSecurityOptions options = 0;
    for (const auto &b : bits) {
        const QString name = QString::fromLatin1(b.output);
        if (sp.info().outputIndex(name) < 0)
            continue;
        if (sp.output(name).toString() == QLatin1String("S"))
            options |= b.bit;
    }
    return options;
}

TSecurityOptions DatabaseRightsSource::AccessOptions(int userId, int accessId)
{
    return OptionsOf(locate(userId, accessId));
}

bool DatabaseRightsSource::HasAnyAccess(int userId, int accessId)
{
    return OptionsOf(locate(userId, accessId)) != 0;
}

int DatabaseRightsSource::MasterUserId()
{
    db::ProcedureCall sp(m_conn, QStringLiteral("SP_LOCATE_USUARIO"));
    sp.set(QStringLiteral("PID_USUARIO"), 0);
    sp.set(QStringLiteral("PUS_LOGIN"), QString::fromLatin1(loginrules::MasterLogin));
    sp.set(QStringLiteral("PTIPO_LOCATE"), QStringLiteral("L"));
    sp.execute();
    const db::Value id = sp.output(QStringLiteral("RID_USUARIO"));
    return id.isNull() ? 0 : int(id.toInt());
}

// ---------------------------------------------------------------------------------------------
// The builds

namespace {

template <class Visit>
void walk(const QList<QAction *> &items, const Visit &visit)
{
    for (QAction *a : items) {
        if (auto *item = qobject_cast<TMenuSecurity *>(a))
            visit(*item);
        walk(SubItems(a), visit);
    }
}

} // namespace

namespace menurights {

void BuildAcess(RightsSource &source, int userId, const QWidget *menu)
{
    if (!menu)
        RaiseSysError(QStringLiteral("BuildAcess [parametro nulo]"));
    walk(MenuItems(menu), [&](TMenuSecurity &item) {
        if (item.StyleItem == stNormal)
            item.SetOptions(source.AccessOptions(userId, item.AccessId()));
    });
}

void BuildAcessValidated(RightsSource &source, int userId, const QWidget *menu)
{
    if (!menu)
        RaiseSysError(QStringLiteral("BuildAcessValidated [parametro nulo]"));
    walk(MenuItems(menu), [&](TMenuSecurity &item) {
        const bool visible = source.HasAnyAccess(userId, item.AccessId());
        item.setVisible(visible);
        if (visible)
            item.StyleItem = stNormal;
    });
}

void BuildMasterMenu(RightsSource &source, const QWidget *menu)
{
    const int master = source.MasterUserId();
    if (master != 0)
        BuildAcessValidated(source, master, menu);
}

void ClearAcess(const QWidget *menu)
{
    walk(MenuItems(menu), [](TMenuSecurity &item) { item.SetOptions(0); });
}

} // namespace menurights

// ---------------------------------------------------------------------------------------------
// On the framework data module

namespace {

TsysDataModules &dataModule()
{
    if (!sysDataModules)
        RaiseSysError(QStringLiteral("Módulo de dados não criado"));
    return *sysDataModules;
}

// Runs a read inside the main transaction, starting and ending one only when none is open.
template <class F>
auto inWork(F f)
{
    TsysDataModules &dm = dataModule();
    const bool started = dm.BeginWork();
    try {
        if constexpr (std::is_void_v<decltype(f(dm))>) {
            f(dm);
            if (started)
                dm.CommitWork();
        } else {
            auto result = f(dm);
            if (started)
                dm.CommitWork();
            return result;
        }
    } catch (...) {
        if (started)
            dm.RollbackWork();
        throw;
    }
}

} // namespace

TSecurityOptions GetAccessOptions(int userId, int accessId)
{
    return inWork([&](TsysDataModules &dm) { return DatabaseRightsSource(dm.conn()).AccessOptions(userId, accessId); });
}

bool HasAnyAccess(int userId, int accessId)
{
    return inWork([&](TsysDataModules &dm) { return DatabaseRightsSource(dm.conn()).HasAnyAccess(userId, accessId); });
}

TSecurityOptions GetCompanyAccess(int userId, int companyId, int branchId)
{
    return inWork([&](TsysDataModules &dm) {
        db::ProcedureCall sp(dm.conn(), QStringLiteral("SP_LOCATE_ACESSO_EMP"));
        sp.set(QStringLiteral("PID_EMPRESA"), companyId);
        sp.set(QStringLiteral("PID_FILIAL"), branchId);
        sp.set(QStringLiteral("PID_USUARIO"), userId & 0xFFFF);
        sp.execute();
        return sp.output(QStringLiteral("RAC_BROWSE")).toString() == QLatin1String("S") ? TSecurityOptions(taBrowse) : 0;
    });
}

void BuildAcess(int userId, const QWidget *menu)
{
    if (!menu)
        RaiseSysError(QStringLiteral("BuildAcess [parametro nulo]"));
    inWork([&](TsysDataModules &dm) {
        DatabaseRightsSource source(dm.conn());
        menurights::BuildAcess(source, userId, menu);
    });
}

void BuildMasterMenu(const QWidget *menu)
{
    inWork([&](TsysDataModules &dm) {
        DatabaseRightsSource source(dm.conn());
        menurights::BuildMasterMenu(source, menu);
    });
}

void BuildAcessValidated(int userId, const QWidget *menu)
{
    if (!menu)
        RaiseSysError(QStringLiteral("BuildAcessValidated [parametro nulo]"));
    inWork([&](TsysDataModules &dm) {
        DatabaseRightsSource source(dm.conn());
        menurights::BuildAcessValidated(source, userId, menu);
    });
}
