#include "tests/support/SourceTree.h"
#include "tests/fiscal/exchange/IntegrationTestDb.h"

#include "fiscal/common/ImportProblemList.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"

StandinDb::StandinDb(TsysDatabase &target, const QString &script) : m_target(target)
{
    db::ScriptRunner(m_fixture.connection())
        .runFile(SourcePath("/tests/fiscal/exchange/standins/") + script);
    m_fixture.connection().close();
    m_target.Open(m_fixture.params());
}

StandinDb::~StandinDb()
{
    m_target.Close();
}

void StandinDb::exec(const QString &sql)
{
    conn().executeImmediate(sql);
}

db::Value StandinDb::scalar(const QString &sql)
{
    db::Statement q(conn(), sql);
    q.open();
    db::Value v;
    if (q.next())
        v = q.value(0);
    q.close();
    return v;
}

IntegrationTestDb::IntegrationTestDb()
{
    m_savedControl = sysControl;
    m_savedDm = sysDataModules;
    m_savedFiscal = sysDataModules_Fiscal;
    sysControl = &ctl;
    sysDataModules = &dm;
    ctl.UserId = 1;
    seedWorld();
    addTax(IPI, QStringLiteral("IPI"), QStringLiteral("03"), QStringLiteral("4"), QStringLiteral("0300"));
    addTax(ST, QStringLiteral("ICMS ST"), QStringLiteral("00"), QStringLiteral("4"), QStringLiteral("0300"));
    addTax(DIFAL, QStringLiteral("DIF. ALIQUOTA"), QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("0000"));
    regime = addRegime(QStringLiteral("NORMAL"));
    int order = 1;
    for (int tax : {ICMS, IPI, ST, DIFAL, ANTECIPACAO, COFINS, PIS, ISS})
        addRegimeTax(regime, tax, QStringLiteral("M"), order++);
    addBranch(1, 1, regime);
    addBranch(1, 2, regime);
    exec("update representante set re_cgc = '11222333000181', re_cnpj_id = 0 where id_empresa = 1 and id_representante = 2");
    exec("update representante set re_cpf = '52998224725' where id_empresa = 1 and id_representante = 3");
    exec("update representante set re_cgc = '11222333000181', re_cnpj_id = 2 where id_empresa = 1 and id_representante = 5");
    ctl.SetCompanyProperties({{QStringLiteral("ID_EMPRESA"), QStringLiteral("1")},
                              {QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("1")}});
    fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &dm, &ctl);
    reloadTaxes();
    sysDataModules_Fiscal = fiscal.get();
}

IntegrationTestDb::~IntegrationTestDb()
{
    sysControl = m_savedControl;
    sysDataModules = m_savedDm;
    sysDataModules_Fiscal = m_savedFiscal;
}

void IntegrationTestDb::reloadTaxes()
{
    fiscal->LoadRegimeTaxes(regime, false);
}

QString ProblemText(const ImportProblemList &list)
{
    QStringList l;
    for (const auto &p : list.Lines())
        l << p.text;
    return l.join(QLatin1Char('\n'));
}
