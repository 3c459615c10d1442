// The two grid dialogs: the services' accounting configurations of the current company and the
// tax/CFOP/table bindings. "&OK" writes every cached change in one transaction and closes; a
// change the database refuses writes nothing and keeps the dialog open with the user's rows;
// Cancel leaves the table as it was. Values a cell cannot hold are told before anything is
// written.

#include "RegistersFixture.h"
#include "tests/support/ReferenceRows.h"

#include "fiscal/registers/ServiceConfigDialogs.h"
#include "framework/routines/Errors.h"

#include <QPushButton>
#include <QTableView>

namespace {

class ServiceDialogs : public RegistersTest
{
protected:
    void TearDown() override
    {
        dialogs.clear();
        RegistersTest::TearDown();
    }

    template <class Dialog>
    Dialog *dialog()
    {
        auto d = std::make_unique<Dialog>();
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        d->show();
        QApplication::processEvents();
        Dialog *raw = d.get();
        dialogs.push_back(std::move(d));
        return raw;
    }


    static void addConfiguration(GridEditDialog *d, int id, const QString &description)
    {
        d->Grade->AppendRow();
        set(d->qryGrade, "ID_CONFIGURACAO_SERVICO", id);
        set(d->qryGrade, "CC_DESCRICAO_CONFIGURACAO", description);
        set(d->qryGrade, "ID_PLANO_DEBITO", 3101);
        set(d->qryGrade, "CC_HISTORICO", QStringLiteral("SERVIÇO NF {NF} {MAtu}"));
        d->qryGrade->post();
    }

    bool type(GridEditDialog *d, int row, const char *field, const QString &text)
    {
        return typeIntoCell(d->gridGrade, row, field, text);
    }

    qint64 configurations(int company)
    {
        return count(QStringLiteral("select count(*) from configuracao_servico where id_empresa = %1").arg(company));
    }

    std::vector<std::unique_ptr<QWidget>> dialogs;
};

} // namespace

TEST_F(ServiceDialogs, ConfigurationsAreTheCurrentCompanysAndWrittenAllOrNothing)
{
    addCompany(2, QStringLiteral("EMPRESA DOIS"));
    exec(QStringLiteral("insert into configuracao_servico (id_empresa, id_configuracao_servico, cc_descricao_configuracao)"
                        " values (2, 1, 'DA OUTRA EMPRESA')"));

    // Cancel after several new rows: nothing written.
    TsysDlgConfigServico *d = dialog<TsysDlgConfigServico>();
    EXPECT_EQ(d->qryGrade->recordCount(), 0);
    addConfiguration(d, 1, QStringLiteral("PRESTADOS À VISTA"));
    addConfiguration(d, 2, QStringLiteral("PRESTADOS A PRAZO"));
    addConfiguration(d, 3, QStringLiteral("TOMADOS"));
    d->def_btnCancelar->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(configurations(1), 0);

    // OK writes every row, each with the current company.
    d = dialog<TsysDlgConfigServico>();
    addConfiguration(d, 1, QStringLiteral("PRESTADOS À VISTA"));
    addConfiguration(d, 2, QStringLiteral("PRESTADOS A PRAZO"));
    d->def_btnOK->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(text(QStringLiteral("select list(id_configuracao_servico || ':' || cc_descricao_configuracao, ',') from"
                                  " (select * from configuracao_servico where id_empresa = 1"
                                  " order by id_configuracao_servico)")),
              QStringLiteral("1:PRESTADOS À VISTA,2:PRESTADOS A PRAZO"));
    EXPECT_EQ(configurations(2), 1);

    // A change and a row whose id another user took meanwhile: nothing of the OK is written, the
    // dialog stays open with the user's rows and says why.
    d = dialog<TsysDlgConfigServico>();
    ASSERT_EQ(d->qryGrade->recordCount(), 2);
    exec(QStringLiteral("insert into configuracao_servico (id_empresa, id_configuracao_servico, cc_descricao_configuracao)"
                        " values (1, 3, 'DE OUTRO USUÁRIO')"));
    ASSERT_TRUE(d->qryGrade->locate(QStringLiteral("ID_CONFIGURACAO_SERVICO"), 2));
    d->qryGrade->edit();
    set(d->qryGrade, "CC_DESCRICAO_CONFIGURACAO", QStringLiteral("PRAZO ALTERADO"));
    d->qryGrade->post();
    addConfiguration(d, 3, QStringLiteral("TOMADOS"));
    boxes.shown.clear();
    d->def_btnOK->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Cód")})))
        << boxes.texts().first().toStdString();
    EXPECT_TRUE(boxes.texts().first().contains(QStringLiteral("Nenhuma alteração foi gravada")));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->qryGrade->updatesPending());
    EXPECT_EQ(d->qryGrade->recordCount(), 3);
    EXPECT_EQ(text(QStringLiteral("select cc_descricao_configuracao from configuracao_servico"
                                  " where id_empresa = 1 and id_configuracao_servico = 2")),
              QStringLiteral("PRESTADOS A PRAZO"));
    // Mended (another id), the same OK writes both.
    ASSERT_TRUE(d->qryGrade->locate(QStringLiteral("ID_CONFIGURACAO_SERVICO"), 3));
    d->qryGrade->edit();
    set(d->qryGrade, "ID_CONFIGURACAO_SERVICO", 4);
    d->qryGrade->post();
    boxes.shown.clear();
    d->def_btnOK->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(configurations(1), 4);
    EXPECT_EQ(text(QStringLiteral("select cc_descricao_configuracao from configuracao_servico"
                                  " where id_empresa = 1 and id_configuracao_servico = 2")),
              QStringLiteral("PRAZO ALTERADO"));
}

TEST_F(ServiceDialogs, BadInputIsToldAndNothingIsWritten)
{
    TsysDlgConfigServico *d = dialog<TsysDlgConfigServico>();
    addConfiguration(d, 1, QStringLiteral("PRESTADOS"));
    d->def_btnOK->click();
    ASSERT_FALSE(d->isVisible());

    d = dialog<TsysDlgConfigServico>();
    // A text in a number cell is told; the cell keeps its value.
    boxes.shown.clear();
    EXPECT_FALSE(type(d, 0, "ID_PLANO_DEBITO", QStringLiteral("12a")));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(d->qryGrade->fieldByName(QStringLiteral("ID_PLANO_DEBITO")).asInteger(), 3101);
    EXPECT_TRUE(type(d, 0, "ID_PLANO_DEBITO", QStringLiteral("3102")));
    EXPECT_EQ(d->qryGrade->fieldByName(QStringLiteral("ID_PLANO_DEBITO")).asInteger(), 3102);

    // Two rows with one id, and a character code page 1252 has not: told before any write.
    addConfiguration(d, 1, QStringLiteral("REPETIDA"));
    addConfiguration(d, 2, QStringLiteral("SERVIÇO \u2713"));
    boxes.shown.clear();
    d->def_btnOK->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    const QString told = boxes.texts().first();
    EXPECT_TRUE(told.contains(FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Cód")})))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Descrição da Configuração"))) << told.toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->qryGrade->recordCount(), 3);
    EXPECT_EQ(configurations(1), 1);
    EXPECT_EQ(count("select count(*) from configuracao_servico where id_plano_debito = 3102"), 0);

    // A configuration that a service document carries is not removed.
    d->def_btnCancelar->click();
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 1},
                                                     {QStringLiteral("PID_MUNICIPIO"), 1},
                                                     {QStringLiteral("PID_REGIME"), normal},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("TOMADOR")}});
    exec(QStringLiteral("insert into lancamento_servico (id_empresa, id_filial, id_lancamento, id_representante, la_saida,"
                        " id_configuracao_servico) values (1, 1, 1, 1, '2024-03-01', 1)"));
    d = dialog<TsysDlgConfigServico>();
    d->gridGrade->setCurrentIndex(d->Grade->Model->index(0, 0));
    boxes.shown.clear();
    d->Grade->DeleteSelected();
    EXPECT_EQ(boxes.texts(), QStringList{FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                       {QStringLiteral("Cód"), QStringLiteral("LANCAMENTO_SERVICO")})});
    EXPECT_EQ(d->qryGrade->recordCount(), 1);
    shoot(d, QStringLiteral("service_configuration_dialog.png"));
}

TEST_F(ServiceDialogs, BindingsKeepTheirSubstitutionFlagsOnInsertAndUpdate)
{
    testrows::PutCodigoFiscal(conn(), {{QStringLiteral("PID_CODIGO_FISCAL"), QStringLiteral("5.102")},
                                                     {QStringLiteral("PCF_DESCRICAO"), QStringLiteral("VENDA")},
                                                     {QStringLiteral("PCF_CLASSE_FISCAL"), QStringLiteral("00")},
                                                     {QStringLiteral("PCF_TIPO"), QStringLiteral("S")},
                                                     {QStringLiteral("PCF_DETALHE_FISCAL"), QStringLiteral("N")}});
    const int anexo1 = call(QStringLiteral("SP_INSERT_TABELA"), {{QStringLiteral("PTB_DESCRICAO"), QStringLiteral("ANEXO I")}})
                           .value(QStringLiteral("RID_TABELA")).toInt32();
    const int anexo3 = call(QStringLiteral("SP_INSERT_TABELA"), {{QStringLiteral("PTB_DESCRICAO"), QStringLiteral("ANEXO III")}})
                           .value(QStringLiteral("RID_TABELA")).toInt32();
    const qint64 before = count("select count(*) from imposto_codigo_fiscal");

    TsysDlgVinculacaoImpostoCfopTabela *d = dialog<TsysDlgVinculacaoImpostoCfopTabela>();
    d->Grade->AppendRow();
    set(d->qryGrade, "ID_CODIGO_FISCAL", QStringLiteral("5.102"));
    set(d->qryGrade, "ID_IMPOSTO", 40);
    set(d->qryGrade, "ID_TABELA", anexo1);
    set(d->qryGrade, "IC_SUB_COFINS", QStringLiteral("S"));
    set(d->qryGrade, "IC_SUB_PIS", QStringLiteral("N"));
    d->qryGrade->post();
    // The grid names the code, the tax and the table.
    const int row = d->qryGrade->currentRow();
    auto shown = [&](const char *field) {
        return d->Grade->Model->index(row, d->Grade->Model->columnOf(QString::fromLatin1(field))).data().toString();
    };
    EXPECT_EQ(shown("ID_CODIGO_FISCAL"), QStringLiteral("5.102 - VENDA"));
    EXPECT_EQ(shown("ID_IMPOSTO"), QStringLiteral("IPI"));
    EXPECT_EQ(shown("ID_TABELA"), QStringLiteral("ANEXO I"));
    shoot(d, QStringLiteral("tax_cfop_table_binding_dialog.png"));
    d->def_btnOK->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(count("select count(*) from imposto_codigo_fiscal"), before + 1);
    const QString id = text(QStringLiteral("select max(id_imposto_codigo_fiscal) from imposto_codigo_fiscal"));
    const QString stored = QStringLiteral("select id_tabela || ic_sub_cofins || ic_sub_pis from imposto_codigo_fiscal"
                                          " where id_imposto_codigo_fiscal = %1").arg(id);
    EXPECT_EQ(text(stored), QStringLiteral("%1SN").arg(anexo1));

    // A change writes the flags with the rest.
    d = dialog<TsysDlgVinculacaoImpostoCfopTabela>();
    ASSERT_TRUE(d->qryGrade->locate(QStringLiteral("ID_IMPOSTO_CODIGO_FISCAL"), id.toInt()));
    d->qryGrade->edit();
    set(d->qryGrade, "ID_TABELA", anexo3);
    set(d->qryGrade, "IC_SUB_COFINS", QStringLiteral("N"));
    set(d->qryGrade, "IC_SUB_PIS", QStringLiteral("S"));
    d->qryGrade->post();
    d->def_btnOK->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(text(stored), QStringLiteral("%1NS").arg(anexo3));

    // Cancel after a change and a new row: the table as it was.
    d = dialog<TsysDlgVinculacaoImpostoCfopTabela>();
    ASSERT_TRUE(d->qryGrade->locate(QStringLiteral("ID_IMPOSTO_CODIGO_FISCAL"), id.toInt()));
    d->qryGrade->edit();
    set(d->qryGrade, "IC_SUB_PIS", QStringLiteral("N"));
    d->qryGrade->post();
    d->Grade->AppendRow();
    set(d->qryGrade, "ID_CODIGO_FISCAL", QStringLiteral("5.102"));
    set(d->qryGrade, "ID_IMPOSTO", 5);
    d->qryGrade->post();
    d->def_btnCancelar->click();
    EXPECT_EQ(count("select count(*) from imposto_codigo_fiscal"), before + 1);
    EXPECT_EQ(text(stored), QStringLiteral("%1NS").arg(anexo3));
}
