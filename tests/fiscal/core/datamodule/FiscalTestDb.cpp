#include "tests/fiscal/core/datamodule/FiscalTestDb.h"
#include "tests/fiscal/core/datamodule/LineShares.h"
#include "tests/support/ReferenceRows.h"

#include "framework/db/Statement.h"

FiscalTestDb::FiscalTestDb()
{
    // The data module gets its own attachment; the fixture's is not used.
    fixture.connection().close();
    dm.ValtriServer->Open(fixture.params());
    ctl.Empresa = 1;
    ctl.Estabelecimento = 1;
    ctl.Ano = 2024;
    ctl.Mes = 3;
}

FiscalTestDb::~FiscalTestDb()
{
    dm.ValtriServer->Close();
}

db::ProcedureResult FiscalTestDb::call(const QString &procedure, const QHash<QString, db::Value> &inputs)
{
    return db::callProcedure(conn(), procedure, inputs);
}

void FiscalTestDb::exec(const QString &sql)
{
    conn().executeImmediate(sql);
}

db::Value FiscalTestDb::scalar(const QString &sql, const QHash<QString, db::Value> &params)
{
    db::Statement q(conn(), sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bind(it.key(), it.value());
    q.open();
    db::Value v;
    if (q.next())
        v = q.value(0);
    q.close();
    return v;
}

int FiscalTestDb::addRegime(const QString &description)
{
    return int(call("SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", description}}).value("RID_REGIME").toInt());
}

void FiscalTestDb::addRegimeTax(int regime, int tax, const QString &periodo, int ordem, const QDate &vigora)
{
    call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime},
                                      {"PID_IMPOSTO", tax},
                                      {"PIR_VIGORA", vigora},
                                      {"PIR_PERIODO", periodo},
                                      {"PIR_DEPENDE", ordem}});
}

int FiscalTestDb::addTax(int id, const QString &descricao, const QString &tipo, const QString &visualizar,
                         const QString &flags)
{
    return int(call("SP_INSERT_IMPOSTO", {{"PID_IMPOSTO", id},
                                          {"PIM_DESCRICAO", descricao},
                                          {"PIM_TITULO", descricao},
                                          {"PIM_TIPO", tipo},
                                          {"PIM_VISUALIZAR_LANCAMENTO", db::Value::textOrNull(visualizar)},
                                          {"PIM_BASE", flags.mid(0, 1)},
                                          {"PIM_IMPOSTO", flags.mid(1, 1)},
                                          {"PIM_ISENTAS", flags.mid(2, 1)},
                                          {"PIM_OUTRAS", flags.mid(3, 1)}})
                   .value("RID_IMPOSTO")
                   .toInt());
}

void FiscalTestDb::addBranch(int empresa, int filial, int regime, int municipio, const QDate &exercicio)
{
    call("SP_INSERT_FILIAL", {{"PID_EMPRESA", empresa},
                              {"PID_FILIAL", filial},
                              {"PFL_EXERCICIO", exercicio},
                              {"PID_REGIME", regime ? db::Value(regime) : db::Value()},
                              {"PID_MUNICIPIO", municipio},
                              {"PFL_NOME", QStringLiteral("FILIAL %1").arg(filial)},
                              {"PFL_MATRIZ", filial == 1 ? "S" : "N"}});
}

void FiscalTestDb::setBranchRegime(int empresa, int filial, int regime)
{
    db::Statement u(conn(), "update filial set id_regime=:r where id_empresa=:e and id_filial=:f");
    u.bind("r", regime ? db::Value(regime) : db::Value());
    u.bind("e", empresa);
    u.bind("f", filial);
    u.execute();
}

void FiscalTestDb::seedWorld()
{
    exec("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA UM')");
    exec("insert into empresa (id_empresa, em_nomerazao) values (2, 'EMPRESA DOIS')");
    const struct { int id; const char *name; const char *uf; } places[] = {
        {1, "SALVADOR", "BA"}, {2, "SAO PAULO", "SP"}, {3, "MANAUS", "AM"}, {4, "EXTERIOR", "EX"},
        {5, "PORTO ALEGRE", "RS"}};
    for (const auto &p : places)
        call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", p.id}, {"PMU_DESCRICAO", p.name}, {"PID_UF", p.uf}});
    const struct { int id; int municipio; const char *contrib; } persons[] = {
        {1, 1, "S"}, {2, 2, "N"}, {3, 3, "S"}, {4, 4, "N"}, {5, 5, "S"}};
    for (const auto &p : persons)
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1},
                                         {"PID_REPRESENTANTE", p.id},
                                         {"PID_MUNICIPIO", p.municipio},
                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p.id)},
                                         {"PRE_TIPO", "0"},
                                         {"PRE_CONTRIBUINTE", p.contrib}});
    const struct { const char *cfop; const char *cls; const char *tipo; } cfops[] = {
        {"1.102", "00", "E"}, {"2.102", "00", "E"}, {"3.102", "00", "E"}, {"1.202", "06", "E"},
        {"2.556", "02", "E"}, {"1.352", "07", "E"}, {"5.102", "00", "S"}, {"6.102", "00", "S"},
        {"7.102", "00", "S"}, {"5.405", "00", "S"}, {"6.152", "03", "S"}, {"5.202", "06", "S"}};
    for (const auto &c : cfops)
        testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop},
                                         {"PCF_DESCRICAO", QStringLiteral("CFOP %1").arg(c.cfop)},
                                         {"PCF_CLASSE_FISCAL", c.cls},
                                         {"PCF_TIPO", c.tipo}});
}

void FiscalTestDb::putLineShares()
{
    PutLineShares(conn());
}
