#include "EntryTestDb.h"
#include "tests/support/ReferenceRows.h"

#include "fiscal/core/datamodule/FiscalRules.h"

void EntryTest::SetUp()
{
    FrameworkDbTest::SetUp();
    const struct
    {
        int id;
        const char *name, *uf;
    } places[] = {{1, "SALVADOR", "BA"}, {2, "ARACAJU", "SE"}, {3, "SAO PAULO", "SP"}, {4, "EXTERIOR", "EX"}};
    for (const auto &p : places)
        call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", p.id}, {"PMU_DESCRICAO", p.name}, {"PID_UF", p.uf}});
    exec("update uf set uf_aliquota_int = 17 where id_uf = 'SE'");
    const struct
    {
        int id;
        const char *name, *type, *flags;
    } taxes[] = {{30, "IPI", "03", "0300"},
                 {31, "ICMS SUBST.", "00", "0300"},
                 {32, "DIF. ALIQUOTA", "01", "0000"},
                 {33, "OUTRO", "99", "0000"}};
    for (const auto &t : taxes)
        call("SP_INSERT_IMPOSTO", {{"PID_IMPOSTO", t.id},
                                   {"PIM_DESCRICAO", t.name},
                                   {"PIM_TITULO", t.name},
                                   {"PIM_TIPO", t.type},
                                   {"PIM_VISUALIZAR_LANCAMENTO", "1"},
                                   {"PIM_BASE", QString::fromLatin1(t.flags).mid(0, 1)},
                                   {"PIM_IMPOSTO", QString::fromLatin1(t.flags).mid(1, 1)},
                                   {"PIM_ISENTAS", QString::fromLatin1(t.flags).mid(2, 1)},
                                   {"PIM_OUTRAS", QString::fromLatin1(t.flags).mid(3, 1)}});
    const int regime =
        call("SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", "NORMAL"}}).value("RID_REGIME").toInt32();
    int order = 1;
    for (int tax : {5, 19, 30, 31, 32, 33})
        call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime},
                                          {"PID_IMPOSTO", tax},
                                          {"PIR_VIGORA", QDate(2000, 1, 1)},
                                          {"PIR_PERIODO", "M"},
                                          {"PIR_DEPENDE", order++}});
    addCompany(1, "EMPRESA UM");
    addBranch(1, 1, "MATRIZ", {{"PID_REGIME", regime}, {"PID_MUNICIPIO", 2}, {"PFL_EXERCICIO", QDate(2000, 1, 1)}});
    const struct
    {
        int id, municipio;
        const char *contrib;
    } persons[] = {{1, 1, "S"}, {2, 2, "S"}, {3, 3, "N"}, {4, 4, "N"}};
    for (const auto &p : persons)
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1},
                                         {"PID_REPRESENTANTE", p.id},
                                         {"PID_MUNICIPIO", p.municipio},
                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("FORNECEDOR %1").arg(p.id)},
                                         {"PRE_TIPO", "0"},
                                         {"PRE_CONTRIBUINTE", p.contrib}});
    const struct
    {
        const char *cfop, *cls, *type, *detail;
    } cfops[] = {{"1.102", "00", "E", "N"}, {"2.102", "00", "E", "N"}, {"3.102", "00", "E", "N"},
                 {"1.551", "01", "E", "N"}, {"2.551", "01", "E", "N"}, {"1.556", "02", "E", "N"},
                 {"2.556", "02", "E", "N"}, {"1.949", "11", "E", "S"}, {"5.102", "00", "S", "N"}};
    for (const auto &c : cfops)
        testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop},
                                         {"PCF_DESCRICAO", QStringLiteral("CFOP %1").arg(c.cfop)},
                                         {"PCF_CLASSE_FISCAL", c.cls},
                                         {"PCF_TIPO", c.type},
                                         {"PCF_DETALHE_FISCAL", c.detail}});
    for (int p : {1, 2})
        exec(QStringLiteral("insert into produto (id_empresa, id_produto, pr_nome, pr_pis_e, pr_cofins_e,"
                            " pr_origem_mercadoria, pr_situacao_trib_pis_e, pr_situacao_trib_cofins_e)"
                            " values (1, %1, 'PRODUTO %1', 1.65, 7.6, '0', '50', '50')")
                 .arg(p));
    const int group = addUser(QStringLiteral("fiscal"), 0);
    ana = addUser(QStringLiteral("ana"), group);
    logInAs(QStringLiteral("ana"), group);
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysControl->Ano = 2024;
    sysControl->Mes = 3;
    CreateFiscalModule();
}

void EntryTest::TearDown()
{
    delete sysDataModules_Fiscal;
    sysDataModules_Fiscal = nullptr;
    FrameworkDbTest::TearDown();
}

std::unique_ptr<entry::DocumentRecord> EntryTest::record()
{
    auto r = std::make_unique<entry::DocumentRecord>(entry::DocumentKind::Purchase(), entryData(), prompts, &rights);
    r->saver->Retry.sleep = [](int) {};
    return r;
}

void EntryTest::start(entry::DocumentRecord &r, int person, const QDate &date, int number)
{
    r.New();
    TSysTable &t = r.table;
    t.fieldByName("LA_ESPECIE").setValue("NF");
    t.fieldByName("LA_SERIE").setValue("1");
    t.fieldByName("LA_NOTA_FISCAL").setValue(number);
    t.fieldByName("LA_EMISSAO").setValue(date);
    t.fieldByName("LA_ENTRADA").setValue(date);
    t.fieldByName("LA_TIPO").setValue("0");
    t.fieldByName("ID_REPRESENTANTE").setValue(person);
}

void EntryTest::addLine(entry::DocumentRecord &r, int tax, const char *cfop, const char *rate, const char *base,
                        const char *outras, const char *isentas)
{
    r.lines.append();
    r.lines.fieldByName("ID_IMPOSTO").setValue(tax);
    r.lines.fieldByName("ID_CODIGO_FISCAL").setValue(QString::fromLatin1(cfop));
    r.lines.fieldByName("IT_ALIQUOTA").setAsString(QString::fromLatin1(rate));
    r.lines.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Br(base)));
    r.lines.fieldByName("IT_VALOR_OUTRAS").setValue(QVariant::fromValue(Br(outras)));
    r.lines.fieldByName("IT_VALOR_ISENTAS").setValue(QVariant::fromValue(Br(isentas)));
    r.entry->ColumnLeft("IT_VALOR_BASE");
    r.lines.post();
}

void EntryTest::addProduct(entry::DocumentRecord &r, int product, const char *value)
{
    r.products.append();
    r.products.fieldByName("ID_PRODUTO").setValue(product);
    r.products.fieldByName("IT_VALOR").setValue(QVariant::fromValue(Br(value)));
    r.products.post();
}

QString EntryTest::monthStatus(const QDate &month)
{
    return sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, month);
}

void EntryTest::setMonthStatus(const QDate &month, QChar status)
{
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, month, status);
}
