#pragma once
// ServiceTest: the SINTEGRA fixture's branch with the service taxes ISS (12, "06") and withheld
// ISS (94, "15") in its regime, the municipality 27400 (the declaration's own city), the branch's
// CGA and municipal activity, and helpers that book services rendered and taken.

#include "tests/fiscal/declarations/SintegraFixture.h"
#include "tests/support/ReferenceRows.h"

#include "fiscal/core/datamodule/FiscalTaxIds.h"

class ServiceTest : public SintegraTest
{
protected:
    static constexpr int Iss = fiscal::ImpostoIss, IssRetido = 94;

    void SetUp() override
    {
        SintegraTest::SetUp();
        testrows::PutMunicipio(conn(), {{"PID_MUNICIPIO", 27400}, {"PMU_DESCRICAO", "SALVADOR CENTRO"}, {"PID_UF", "BA"}});
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_visualizar_lancamento, im_base, im_imposto, "
             "im_isentas, im_outras) values (94, 'ISS RETIDO', '15', '5', '0', '0', '0', '0')");
        for (int tax : {Iss, IssRetido})
            call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax},
                                              {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", "M"},
                                              {"PIR_DEPENDE", tax}});
        sysDataModules_Fiscal->LoadRegimeTaxes(regime, false);
        exec("update parametro_filial set par_cga_incricao = '1234', par_cga_ordem = '1', par_cga_digito = '7', "
             "par_atividade_municipal = '702', par_atividade_estadual = '4711302', par_aliq_fixa_iss = 'N' "
             "where id_empresa = 1 and id_filial = 1");
    }

    void parameter(const char *column, const db::Value &value)
    {
        db::Statement st(conn(), QStringLiteral("update parametro_filial set %1 = :v where id_empresa = 1 and id_filial = 1")
                                     .arg(QLatin1String(column)));
        st.bind("v", value);
        st.execute();
    }

    struct ServiceLine { int tax; const char *rate, *base, *tax_, *exempt; const char *obs = nullptr; const char *contabil = "0"; };
    struct Service
    {
        int id;
        qint64 nota;
        const char *especie = "NF";
        const char *serie = "A";
        int pessoa = 10;
        QDate data = QDate(2024, 3, 5);
        const char *situacao = nullptr;
        const char *motivo = nullptr;
        const char *tipoNota = nullptr;
        const char *contabil = "0";
        int ecf = 0;
        qint64 notaFinal = 0;
        QDate retencao = {};
        std::initializer_list<ServiceLine> lines = {};
    };

    // A service rendered (taken == false) or taken, with its tax lines.
    void service(bool taken, const Service &s)
    {
        const QString table = taken ? QStringLiteral("lancamento_servico_ent") : QStringLiteral("lancamento_servico");
        db::Statement h(conn(), QStringLiteral(
            "insert into %1 (id_empresa, id_filial, id_lancamento, la_especie, la_serie, la_nota_fiscal_inicial, "
            "la_nota_fiscal_final, id_representante, la_saida, la_valor_contabil, la_situacao, la_motivo_canc, "
            "la_tipo_nota, id_ecf%2) values (1, 1, :id, :e, :s, :n, :nf, :p, :d, :v, :sit, :mot, :tn, :ecf%3)")
                                    .arg(table, taken ? QStringLiteral(", la_data_retencao") : QString(),
                                         taken ? QStringLiteral(", :ret") : QString()));
        h.bind("id", s.id); h.bind("e", s.especie); h.bind("s", s.serie); h.bind("n", s.nota);
        h.bind("nf", s.notaFinal ? db::Value(s.notaFinal) : db::Value(s.nota));
        h.bind("p", s.pessoa); h.bind("d", s.data); h.bind("v", M(s.contabil));
        h.bind("sit", s.situacao ? db::Value(s.situacao) : db::Value());
        h.bind("mot", s.motivo ? db::Value(s.motivo) : db::Value());
        h.bind("tn", s.tipoNota ? db::Value(s.tipoNota) : db::Value());
        h.bind("ecf", s.ecf ? db::Value(s.ecf) : db::Value());
        if (taken)
            h.bind("ret", s.retencao.isValid() ? db::Value(s.retencao) : db::Value());
        h.execute();
        db::Statement i(conn(), QStringLiteral(
            "insert into item_%1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, it_valor_base, "
            "it_valor_imposto, it_valor_isentas, it_observacao, it_valor_contabil) "
            "values (1, 1, :id, :t, :a, :b, :i, :s, :obs, :c)").arg(table));
        for (const ServiceLine &l : s.lines) {
            i.bind("id", s.id); i.bind("t", l.tax); i.bind("a", M(l.rate)); i.bind("b", M(l.base));
            i.bind("i", M(l.tax_)); i.bind("s", M(l.exempt));
            i.bind("obs", l.obs ? db::Value(l.obs) : db::Value()); i.bind("c", M(l.contabil));
            i.execute();
        }
    }
};
