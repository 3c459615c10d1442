#pragma once
// SintegraTest: a branch month on a fresh database for the SINTEGRA writer and import: user
// "ana" on company 1, branch 1 (CNPJ 11444777000161, Salvador BA), March 2024; the taxes
// ICMS (91, "02"), IPI (92, "03") and ICMS-ST (93, "00") in the branch's regime; municipalities
// 1 Salvador BA, 2 São Paulo SP, 3 Manaus AM, 4 Exterior EX; CFOPs of purchases, sales and
// transport. seedMonth() books the writer's month (see SintegraWriterTest.cpp).

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/fiscal/core/datamodule/LineShares.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/ReferenceRows.h"
#include "framework/db/Statement.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/MoneyText.h"
#include "tests/support/QtPrinters.h"

#include <QDate>
#include <gtest/gtest.h>


class SintegraTest : public FrameworkDbTest
{
protected:
    static constexpr const char *BranchCnpj = "11444777000161";

    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        const struct { int id; const char *name; const char *uf; } places[] = {
            {1, "SALVADOR", "BA"}, {2, "SAO PAULO", "SP"}, {3, "MANAUS", "AM"}, {4, "EXTERIOR", "EX"}};
        for (const auto &p : places)
            call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", p.id}, {"PMU_DESCRICAO", p.name}, {"PID_UF", p.uf}});
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, im_isentas, im_outras) "
             "values (91, 'ICMS', '02', '3', '0', '3', '3')");
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, im_isentas, im_outras) "
             "values (92, 'IPI', '03', '0', '3', '3', '3')");
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, im_isentas, im_outras) "
             "values (93, 'ICMS ST', '00', '0', '3', '0', '0')");
        regime = int(call("SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", "NORMAL"}}).value("RID_REGIME").toInt());
        for (int tax : {Icms, Ipi, St})
            call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax},
                                              {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", "M"},
                                              {"PIR_DEPENDE", tax}});
        exec(QStringLiteral("update imposto set im_visualizar_lancamento = '0' where id_imposto in (91, 92, 93)"));
        addCompany(1, QStringLiteral("EMPRESA UM COMERCIO DE ALIMENTOS E BEBIDAS LTDA EPP"));
        addBranch(1, 1, QStringLiteral("MATRIZ"), {{"PID_REGIME", regime}, {"PID_MUNICIPIO", 1}});
        exec(QStringLiteral(
            "update filial set fl_cgc = '11444777000161', fl_inscricaoestadual = '12345663', "
            "fl_endereco = 'AVENIDA SETE DE SETEMBRO NUMERO 1000 LOJA 2', fl_complemento = 'SALA 3', "
            "fl_bairro = 'CENTRO', fl_cep = '40060000', fl_contato = 'MARIA', fl_tel = '(71) 3333-4444', "
            "fl_fax = NULL where id_empresa = 1 and id_filial = 1"));
        const struct { const char *cfop; const char *cls; const char *tipo; } cfops[] = {
            {"1.102", "00", "E"}, {"1.352", "07", "E"}, {"5.102", "00", "S"}, {"5.352", "07", "S"},
            {"6.102", "00", "S"}, {"2.102", "00", "E"}, {"9.999", "11", "S"}, {"1.949", "11", "E"}};
        for (const auto &c : cfops)
            testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop}, {"PCF_DESCRICAO", c.cfop},
                                             {"PCF_CLASSE_FISCAL", c.cls}, {"PCF_TIPO", c.tipo}});
        const int group = addUser(QStringLiteral("fiscal"), 0);
        addUser(QStringLiteral("ana"), group);
        logInAs(QStringLiteral("ana"), group);
        allowBranch(ids.value("ana"), 1, 1);
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;
        sysControl->Ano = 2024;
        sysControl->Mes = 3;
        sysDataModules_Fiscal = new TsysDataModules_Fiscal;
        sysDataModules_Fiscal->LoadRegimeTaxes(regime, false);
    }

    void TearDown() override
    {
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }

    void exec(const QString &sql)
    {
        db::Statement st(conn(), sql);
        st.execute();
    }
    void exec(const char *sql) { exec(QString::fromUtf8(sql)); }

    void person(int id, int municipio, const QString &cgc, const QString &cpf, const QString &ie,
                int empresa = 1)
    {
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", empresa}, {"PID_REPRESENTANTE", id},
                                         {"PID_MUNICIPIO", municipio},
                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(id)},
                                         {"PRE_CGC", db::Value::textOrNull(cgc)},
                                         {"PRE_CPF", db::Value::textOrNull(cpf)},
                                         {"PRE_INSCRICAO_ESTADUAL", db::Value::textOrNull(ie)},
                                         {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}});
    }

    struct Line { int tax; const char *cfop; const char *rate, *base, *tax_, *exempt, *other; const char *obs = nullptr; };

    void entry(int id, qint64 number, const char *especie, const char *serie, int pessoa, const QDate &date,
               const char *contabil, std::initializer_list<Line> lines, int filial = 1)
    {
        testrows::EntryDocument doc(id);
        doc.branch(filial).number(number).kind(especie, serie).person(pessoa).issued(date).entered(date)
            .amount(M(contabil));
        for (const Line &l : lines)
            doc.line(testrows::EntryLine(l.tax).rate(M(l.rate)).set("ID_CODIGO_FISCAL", l.cfop).base(M(l.base))
                         .tax(M(l.tax_)).exempt(M(l.exempt)).other(M(l.other))
                         .set("IT_OBSERVACAO", l.obs ? db::Value(l.obs) : db::Value()));
        doc.insert(conn());
        PutLineShares(conn());
    }

    void exit(int id, qint64 first, qint64 last, const char *especie, const char *serie, int pessoa,
              const QDate &date, const char *contabil, std::initializer_list<Line> lines, int ecf = 0,
              int remetente = 0, const QDate &dataCarga = {}, const char *serieCarga = nullptr,
              qint64 notaCarga = 0, const char *valorCarga = "0")
    {
        db::Statement h(conn(), QStringLiteral(
            "insert into lancamento_saida (id_empresa, id_filial, id_lancamento, la_nota_fiscal_inicial, "
            "la_nota_fiscal_final, la_especie, la_serie, id_representante, la_saida, la_valor_contabil, id_ecf, "
            "id_remetente_destinatario, la_data_emissao_carga, la_serie_carga, la_nota_carga, la_valor_carga) "
            "values (1, 1, :id, :n1, :n2, :e, :s, :p, :d, :v, :ecf, :rem, :dc, :sc, :nc, :vc)"));
        h.bind("id", id); h.bind("n1", first); h.bind("n2", last); h.bind("e", especie); h.bind("s", serie);
        h.bind("p", pessoa); h.bind("d", date); h.bind("v", M(contabil));
        h.bind("ecf", ecf ? db::Value(ecf) : db::Value());
        h.bind("rem", remetente ? db::Value(remetente) : db::Value());
        h.bind("dc", dataCarga.isValid() ? db::Value(dataCarga) : db::Value());
        h.bind("sc", serieCarga ? db::Value(serieCarga) : db::Value());
        h.bind("nc", notaCarga ? db::Value(notaCarga) : db::Value());
        h.bind("vc", M(valorCarga));
        h.execute();
        items("item_lancamento_saida", 1, id, lines);
        PutLineShares(conn());
    }

    void items(const char *table, int filial, int id, std::initializer_list<Line> lines)
    {
        db::Statement i(conn(), QStringLiteral(
            "insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, id_codigo_fiscal, "
            "it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras, it_observacao) "
            "values (1, :f, :id, :t, :a, :c, :b, :i, :s, :o, :obs)").arg(QLatin1String(table)));
        for (const Line &l : lines) {
            i.bind("f", filial); i.bind("id", id); i.bind("t", l.tax); i.bind("a", M(l.rate)); i.bind("c", l.cfop);
            i.bind("b", M(l.base)); i.bind("i", M(l.tax_)); i.bind("s", M(l.exempt)); i.bind("o", M(l.other));
            i.bind("obs", l.obs ? db::Value(l.obs) : db::Value());
            i.execute();
        }
    }

    int regime = 0;
    static constexpr int Icms = 91, Ipi = 92, St = 93;
};
