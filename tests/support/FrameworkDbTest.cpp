#include "tests/support/FrameworkDbTest.h"

#include "framework/db/Statement.h"
#include "framework/login/PasswordHash.h"

#include <QSettings>

void FrameworkDbTest::SetUp()
{
    DbTest::SetUp();
    const QString base = folders.path() + QLatin1Char('/');
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + QStringLiteral("settings"));
    hooks.setConfigFolders({base + QStringLiteral("user/"), base + QStringLiteral("etc/"), base + QStringLiteral("opt/")});
    hooks.setScreenWidth(1280);
    CreateSysControl();
    sysControl->SystemName = QStringLiteral("Pelmora");
    sysControl->Title = QStringLiteral("Valtri NuvraPelmora");
    sysControl->Version = QStringLiteral("2.5.1.4.05");
    sysDataModules = new TsysDataModules;
    sysDataModules->ValtriServer->Open(fixture().params());
}

void FrameworkDbTest::TearDown()
{
    delete sysDataModules;
    sysDataModules = nullptr;
    FreeSysControl(false);
    DbTest::TearDown();
}

db::ProcedureResult FrameworkDbTest::call(const QString &procedure, const QHash<QString, db::Value> &inputs)
{
    return db::callProcedure(conn(), procedure, inputs);
}

db::Value FrameworkDbTest::scalar(const QString &sql)
{
    db::Statement st(conn(), sql);
    st.open();
    db::Value v = st.next() ? st.value(0) : db::Value();
    st.close();
    return v;
}

int FrameworkDbTest::addUser(const UserSeed &u)
{
    db::Value senha;
    if (u.stored)
        senha = db::Value(*u.stored);
    else if (u.password)
        senha = db::Value(PasswordHash::hash(*u.password));
    const int group = u.group.value_or(defaultGroup);
    const int id = call(QStringLiteral("SP_INSERT_USUARIO"),
                        {{QStringLiteral("PUS_LOGIN"), u.login},
                         {QStringLiteral("PUS_NOME"), u.name.isEmpty() ? u.login.toUpper() : u.name},
                         {QStringLiteral("PUS_SENHA"), senha},
                         {QStringLiteral("PUS_LOCKUSER"), QString::fromLatin1(u.lockUser)},
                         {QStringLiteral("PUS_LOCKCOUNT"), u.lockCount},
                         {QStringLiteral("PUS_FORCEPASS"), QString::fromLatin1(u.forcePass)},
                         {QStringLiteral("PUS_LOCKED"), QString::fromLatin1(u.locked)},
                         {QStringLiteral("PUS_SUPER"), QString::fromLatin1(u.super)},
                         {QStringLiteral("PUS_GRUPO"), group ? db::Value(group) : db::Value()}})
                       .value(QStringLiteral("RID_USUARIO"))
                       .toInt32();
    ids.insert(u.login, id);
    return id;
}

int FrameworkDbTest::addUser(const QString &login, int group)
{
    return addUser(UserSeed{.login = login, .group = group});
}

void FrameworkDbTest::addCompany(int company, const QString &name)
{
    call(QStringLiteral("SP_INSERT_EMPRESA"), {{QStringLiteral("PID_EMPRESA"), company},
                                               {QStringLiteral("PEM_NOMERAZAO"), name}});
}

void FrameworkDbTest::addBranch(int company, int branch, const QString &name, const QHash<QString, db::Value> &more)
{
    QHash<QString, db::Value> inputs{{QStringLiteral("PID_EMPRESA"), company},
                                     {QStringLiteral("PID_FILIAL"), branch},
                                     {QStringLiteral("PFL_EXERCICIO"), QDate(2020, 1, 1)},
                                     {QStringLiteral("PFL_NOME"), name}};
    inputs.insert(more);
    call(QStringLiteral("SP_INSERT_FILIAL"), inputs);
}

void FrameworkDbTest::allowBranch(int user, int company, int branch)
{
    call(QStringLiteral("SP_EMP_ACESSO"), {{QStringLiteral("PID_EMPRESA"), company},
                                           {QStringLiteral("PID_FILIAL"), branch},
                                           {QStringLiteral("PID_USUARIO"), user},
                                           {QStringLiteral("PAC_BROWSE"), QStringLiteral("S")}});
}

void FrameworkDbTest::grant(int user, int accessId, int bits)
{
    auto sn = [bits](int bit) { return QString::fromLatin1((bits & bit) ? "S" : "N"); };
    call(QStringLiteral("SP_USER_ACESSO"), {{QStringLiteral("PID_USUARIO"), user},
                                            {QStringLiteral("PID_ACESSO"), accessId},
                                            {QStringLiteral("PAC_PARTIAL"), sn(1)},
                                            {QStringLiteral("PAC_BROWSE"), sn(2)},
                                            {QStringLiteral("PAC_INSERT"), sn(4)},
                                            {QStringLiteral("PAC_EDIT"), sn(8)},
                                            {QStringLiteral("PAC_DELETE"), sn(16)}});
}

void FrameworkDbTest::logInAs(const QString &login, int group)
{
    sysControl->UserId = quint16(ids.value(login));
    sysControl->UserGroup = quint16(group);
    sysControl->UserLogin = login;
    sysControl->Login = login;
}
