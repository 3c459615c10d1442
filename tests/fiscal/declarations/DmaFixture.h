#pragma once
// DmaTest: the SINTEGRA fixture's branch (company 1, branch 1, Salvador BA, March 2024) made
// ready for the monthly declarations: DIF. ALIQ. (94, "01") and COFINS (95, "04") join the
// regime, the branch is open (FL_EXERCICIO_ABERTURA) and one accountant is registered.

#include "SintegraFixture.h"

class DmaTest : public SintegraTest
{
protected:
    static constexpr int DifAliq = 94, Cofins = 95;

    void SetUp() override
    {
        SintegraTest::SetUp();
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, im_isentas, im_outras) "
             "values (94, 'DIF. ALIQUOTA', '01', '0', '0', '0', '0')");
        exec("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, im_isentas, im_outras) "
             "values (95, 'COFINS', '04', '0', '0', '0', '0')");
        for (int tax : {DifAliq, Cofins})
            call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax},
                                              {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", "M"},
                                              {"PIR_DEPENDE", tax}});
        exec("update filial set fl_exercicio_abertura = '2020-01-01' where id_empresa = 1");
        sysDataModules_Fiscal->LoadRegimeTaxes(regime, false);
        exec("insert into contador (id_contador, co_nome, id_municipio, co_crc, co_cpf, co_endereco, co_bairro, "
             "co_numero, co_telefone, co_cep) values (7, 'JOSE DA SILVA CONTADOR', 1, 'BA12345', '12345678909', "
             "'RUA CHILE', 'COMERCIO', '15', '7133221100', '40020000')");
    }
};
