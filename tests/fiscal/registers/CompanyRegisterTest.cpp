// The companies register driven as a user drives it: a new company with its head office and
// defaults, a branch changed in another month (the history question asked once, before the
// transaction), Cancel, a lock conflict, a failed commit, the head-office rule, refused input,
// the fiscal data module refreshed after the commit, and the three tabs on screen.

#include "RegistersFixture.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/ReferenceRows.h"

#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "fiscal/registers/CompanyRegister.h"
#include "framework/db/DbError.h"
#include "framework/register/LookupCombo.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/setup/DatabaseSetup.h"

#include <QAction>
#include <QLabel>
#include <QTableView>
#include <QTest>

namespace {

class CompanyRegister : public RegistersTest
{
protected:
    TDlgCadEmpresa *openCompany(int empresa = 1)
    {
        TDlgCadEmpresa *s = open<TDlgCadEmpresa>();
        if (empresa)
            load(*s, QStringLiteral("ID_EMPRESA"), empresa);
        return s;
    }
    static DataField &branch(TDlgCadEmpresa *s, const char *field)
    {
        return s->Branches()->Table()->fieldByName(QString::fromLatin1(field));
    }
    // Fills what the row checks want of a new branch (its own month: February 2024).
    static void fillBranch(TDlgCadEmpresa *s, const QString &name)
    {
        branch(s, "FL_NOME").setValue(name);
        branch(s, "ID_REGIME").setValue(1);
        branch(s, "ID_INFAZ").setValue(1);
        branch(s, "ID_MUNICIPIO").setValue(1);
        branch(s, "FL_EXERCICIO_ABERTURA").setValue(QDate(2024, 2, 10));
        branch(s, "FL_RESPONSAVEL").setValue(QStringLiteral("JOSE"));
        branch(s, "FL_CONTATO").setValue(QStringLiteral("MARIA"));
    }
    void save(TDlgDefault *s) { s->acSave->trigger(); }
    QStringList branchRows(int empresa = 1)
    {
        QStringList l;
        db::Statement q(conn(), QStringLiteral("select id_filial, fl_exercicio, fl_nome from filial where id_empresa = %1"
                                               " order by id_filial, fl_exercicio")
                                    .arg(empresa));
        q.open();
        while (q.next())
            l << QStringLiteral("%1:%2:%3").arg(q.value(0).toInt()).arg(q.value(1).toDate().toString("yyyy-MM"),
                                                                        q.value(2).toString());
        q.close();
        return l;
    }
};

// A transaction whose commit fails once, as a dropped connection would.
class FailingCommit : public SaveTransaction
{
public:
    explicit FailingCommit(db::Connection &c) : m_inner(c) {}
    bool inTransaction() const override { return m_inner.inTransaction(); }
    void start() override { m_inner.start(); }
    void commit() override
    {
        if (failures-- > 0) {
            m_inner.rollback();
            throw db::DbError(db::DbError::Kind::General, QStringLiteral("conexão perdida"));
        }
        m_inner.commit();
    }
    void rollback() override { m_inner.rollback(); }
    int failures = 1;

private:
    ConnectionSaveTransaction m_inner;
};

} // namespace

TEST_F(CompanyRegister, ANewCompanyStartsWithItsHeadOfficeAndGetsItsDefaultsOnce)
{
    TDlgCadEmpresa *s = openCompany(0);
    s->acNew->trigger();
    ASSERT_EQ(s->Branches()->Table()->recordCount(), 1);
    EXPECT_EQ(branch(s, "FL_MATRIZ").asString(), QStringLiteral("S"));
    EXPECT_EQ(s->pgcEmpresa->currentWidget(), s->tabDetalheFilial);
    // The consumer is chosen among the company's persons, which a company being made has not.
    EXPECT_FALSE(s->cboClienteConsumidor->isEnabled());
    s->defTable->fieldByName(QStringLiteral("EM_NOMERAZAO")).setValue(QStringLiteral("NOVA LTDA"));
    s->defTable->fieldByName(QStringLiteral("EM_FANTASIA")).setValue(QStringLiteral("NOVA"));
    fillBranch(s, QStringLiteral("SEDE"));
    s->Branches()->Table()->post();
    save(s);
    EXPECT_EQ(text("select em_nomerazao from empresa where id_empresa = 2"), QStringLiteral("NOVA LTDA"));
    EXPECT_EQ(branchRows(2), QStringList{"2:2024-02:SEDE"});
    EXPECT_EQ(text("select cu_descricao || '/' || cu_observacao || '/' || id_custo_contabil from centro_custo"
                   " where id_empresa = 2 and id_custo = 1"),
              QStringLiteral("ADM/CENTRO DE CUSTO PADRÃO/1"));
    EXPECT_EQ(count("select count(*) from configuracao_servico where id_empresa = 2"), 1);
    EXPECT_EQ(count("select count(*) from livro_fiscal where id_empresa = 2"), 6);
    EXPECT_EQ(count(QStringLiteral("select count(*) from acessoempresa where id_empresa = 2 and id_usuario = %1").arg(ana)), 1);
    // The register goes on to the next new company, its head office proposed again.
    EXPECT_EQ(s->defTable->state(), DataSetState::Insert);
    ASSERT_EQ(s->Branches()->Table()->recordCount(), 1);
    EXPECT_EQ(branch(s, "DATA_STATE").asInteger(), branchstate::New);

    // The defaults again (another place making the same company) add nothing.
    testrows::PutCodigoFiscal(conn(), {{QStringLiteral("PID_CODIGO_FISCAL"), QStringLiteral("5.102")},
                                                     {QStringLiteral("PCF_DESCRICAO"), QStringLiteral("VENDA")},
                                                     {QStringLiteral("PCF_CLASSE_FISCAL"), QStringLiteral("00")},
                                                     {QStringLiteral("PCF_TIPO"), QStringLiteral("S")}});
    for (int i = 0; i < 2; ++i)
        NewCompanyDefaults(conn()).WriteCompany(2, ana);
    EXPECT_EQ(count("select count(*) from centro_custo where id_empresa = 2"), 1);
    EXPECT_EQ(count("select count(*) from configuracao_servico where id_empresa = 2"), 1);
    // Configuration 1 of every code of the table, once.
    EXPECT_EQ(count("select count(*) from configuracao_codigo_fiscal where id_empresa = 2 and id_configuracao_contabil = 1"),
              count("select count(*) from codigo_fiscal"));
}

TEST_F(CompanyRegister, TheSetUpsCompanyShowsItsHeadOfficeWithTheSameDefaults)
{
    // The set-up tool and the first start make the company through the same routine.
    DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds());
    setup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
    setup.populate(conn(), {QStringLiteral("PRIMEIRA LTDA"), QStringLiteral("CENTRAL"), QStringLiteral("chefe"),
                            QStringLiteral("segredo")});
    EXPECT_EQ(count("select count(*) from livro_fiscal where id_empresa = 2"), 6);
    EXPECT_EQ(count("select count(*) from centro_custo where id_empresa = 2"), 1);
    // Its head office assesses with the sample regime.
    EXPECT_EQ(count("select count(*) from filial f join regime_tributario r on r.id_regime = f.id_regime"
                    " where f.id_empresa = 2 and r.re_descricao = 'Regime Normal (modelo)'"),
              1);
    // A branch stored without parameters (made before they existed) is listed too.
    exec(QStringLiteral("insert into filial (id_empresa, id_filial, fl_exercicio, fl_nome, fl_matriz)"
                        " values (2, 9, '2024-01-01', 'SEM PARAMETROS', 'N')"));
    TDlgCadEmpresa *s = openCompany(2);
    MemoryDataSet *t = s->Branches()->Table();
    ASSERT_EQ(t->recordCount(), 2);
    EXPECT_EQ(branch(s, "FL_NOME").asString(), QStringLiteral("CENTRAL"));
    EXPECT_EQ(branch(s, "FL_MATRIZ").asString(), QStringLiteral("S"));
}

TEST_F(CompanyRegister, AChangeOfAnotherMonthAsksOnceAndReloadsOnlyAfterTheCommit)
{
    TDlgCadEmpresa *s = openCompany();
    ASSERT_EQ(s->Branches()->Table()->recordCount(), 1);
    s->act_EditFilial->trigger();
    ASSERT_TRUE(s->defTable->isEditing());
    // "Alterar Filial" shows the branch's details, where it is changed.
    EXPECT_EQ(s->pgcEmpresa->currentWidget(), s->tabDetalheFilial);
    branch(s, "FL_NOME").setValue(QStringLiteral("MATRIZ NOVA"));
    s->Branches()->Table()->post();
    EXPECT_EQ(branch(s, "DATA_STATE").asInteger(), branchstate::Changed);

    // Cancel: nothing written, the record and the change stay.
    boxes.answers = {MessageBoxProvider::Cancel};
    save(s);
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_EQ(branch(s, "FL_NOME").asString(), QStringLiteral("MATRIZ NOVA"));
    EXPECT_EQ(branchRows(), QStringList{"1:2020-01:MATRIZ"});

    // Yes, with a lock conflict on the first attempt: one question, each row written once.
    db::Connection other;
    other.open(fixture().params());
    other.startTransaction();
    other.executeImmediate(QStringLiteral("update empresa set em_fantasia = 'OUTRO' where id_empresa = 1"));
    int waits = 0;
    s->Saver().Retry.sleep = [&](int) {
        ++waits;
        other.rollback();
    };
    boxes.shown.clear();
    boxes.answers = {MessageBoxProvider::Yes};
    save(s);
    ASSERT_FALSE(s->defTable->isEditing()) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(boxes.texts().filter(QStringLiteral("ATENÇÃO!!!")).size(), 1);
    EXPECT_EQ(branchRows(), (QStringList{"1:2020-01:MATRIZ", "1:2024-03:MATRIZ NOVA"}));
    // Read again after the commit; the current company's regime taxes are loaded.
    EXPECT_EQ(branch(s, "DATA_STATE").asInteger(), branchstate::Loaded);
    EXPECT_EQ(branch(s, "FL_EXERCICIO_LIDO").asDate(), QDate(2024, 3, 1));
    ASSERT_TRUE(sysDataModules_Fiscal);
    EXPECT_EQ(sysDataModules_Fiscal->tbImposto->recordCount(), 2);
}

TEST_F(CompanyRegister, AFailedCommitKeepsEveryBranchAsTyped)
{
    TDlgCadEmpresa *s = openCompany();
    auto *failing = new FailingCommit(sysDataModules->conn());
    s->Saver().SetTransaction(std::unique_ptr<SaveTransaction>(failing));
    s->act_NewFilial->trigger();
    fillBranch(s, QStringLiteral("LOJA"));
    s->Branches()->Table()->post();
    boxes.answers = {};
    save(s);
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_TRUE(listed(*s).join(" ").contains(QStringLiteral("conexão perdida")));
    EXPECT_EQ(s->Branches()->CountInState(branchstate::New), 1);
    EXPECT_EQ(branchRows(), QStringList{"1:2020-01:MATRIZ"});
    // The next attempt writes it (under the next number: the failed attempt used one).
    save(s);
    EXPECT_FALSE(s->defTable->isEditing());
    EXPECT_EQ(branchRows().filter(QStringLiteral(":2024-02:LOJA")).size(), 1);
    EXPECT_EQ(branchRows().size(), 2);
}

TEST_F(CompanyRegister, ACompanyKeepsOneHeadOffice)
{
    TDlgCadEmpresa *s = openCompany();
    // The only head office removed: refused, nothing written, the removal still pending.
    boxes.answers = {MessageBoxProvider::Yes};
    s->act_DeleteFilial->trigger();
    ASSERT_EQ(s->Branches()->CountInState(branchstate::Removed), 1);
    save(s);
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_EQ(listed(*s), QStringList{"Empresa deve ter uma MATRIZ"});
    EXPECT_EQ(branchRows(), QStringList{"1:2020-01:MATRIZ"});
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    ASSERT_FALSE(s->defTable->isEditing());
    EXPECT_EQ(s->Branches()->Table()->recordCount(), 1);

    // A second branch, head office too: saved, and the message told.
    s->act_NewFilial->trigger();
    fillBranch(s, QStringLiteral("OUTRA MATRIZ"));
    branch(s, "FL_MATRIZ").setValue(QStringLiteral("S"));
    s->Branches()->Table()->post();
    save(s);
    EXPECT_FALSE(s->defTable->isEditing());
    EXPECT_EQ(listed(*s), QStringList{"A Empresa deve ter uma Matriz"});
    EXPECT_EQ(count("select count(*) from filial where id_empresa = 1 and fl_matriz = 'S'"), 2);

    // Both left, but none of them head office: refused.
    s->Branches()->Table()->first();
    s->act_EditFilial->trigger();
    branch(s, "FL_MATRIZ").setValue(QStringLiteral("N"));
    s->Branches()->Table()->next();
    s->act_EditFilial->trigger();
    branch(s, "FL_MATRIZ").setValue(QStringLiteral("N"));
    s->Branches()->Table()->post();
    boxes.answers = {MessageBoxProvider::No, MessageBoxProvider::No};
    save(s);
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_EQ(listed(*s), QStringList{"A Empresa deve ter uma Matriz"});
}

TEST_F(CompanyRegister, BadInputIsToldWritesNothingAndKeepsTheTypedChanges)
{
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 1},
                                                     {QStringLiteral("PID_MUNICIPIO"), 1},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("CLIENTE")}});
    testrows::EntryDocument(1).person(1).entered(QDate(2024, 3, 5)).insert(conn());
    struct Case
    {
        const char *name;
        std::function<void(TDlgCadEmpresa *)> spoil;
        const char *message;   // in a box, or among the listed messages
    };
    const Case cases[] = {
        {"a value too long for its field",
         [](TDlgCadEmpresa *s) { s->defTable->fieldByName(QStringLiteral("EM_FANTASIA")).setValue(QString(61, QLatin1Char('X'))); },
         "O campo [Nome Fantasia] aceita no máximo 60 caracteres !"},
        {"a character outside code page 1252",
         [](TDlgCadEmpresa *s) { s->defTable->fieldByName(QStringLiteral("EM_NOMERAZAO")).setValue(QStringLiteral("ŁÓDŹ LTDA")); },
         "O caractere \"Ł\" do campo [Razão Social] não é aceito pelo banco de dados !"},
        {"an invalid CNPJ",
         [](TDlgCadEmpresa *s) {
             s->act_EditFilial->trigger();
             branch(s, "FL_CGC").setValue(QStringLiteral("11111111000100"));
         },
         "C.N.P.J. inválido !"},
        {"an invalid CPF",
         [](TDlgCadEmpresa *s) {
             s->act_EditFilial->trigger();
             branch(s, "FL_RESPONSAVEL_CPF").setValue(QStringLiteral("12345678900"));
         },
         "C.P.F Responsável inválido !"},
        {"an invalid state registration",
         [](TDlgCadEmpresa *s) {
             s->act_EditFilial->trigger();
             branch(s, "FL_INSCRICAOESTADUAL").setValue(QStringLiteral("12"));
         },
         "Inscr. Estadual inválida para o estado !"},
        {"a refused removal",
         [this](TDlgCadEmpresa *s) {
             s->act_NewFilial->trigger();
             fillBranch(s, QStringLiteral("NOVA"));
             branch(s, "FL_MATRIZ").setValue(QStringLiteral("S"));
             s->Branches()->Table()->post();
             s->Branches()->Table()->first();
             boxes.answers = {MessageBoxProvider::Yes};
             s->act_DeleteFilial->trigger();
         },
         "A filial [MATRIZ] tem lançamentos e não pode ser excluída !"},
        {"an error mid-walk",
         [this](TDlgCadEmpresa *s) {
             addBranch(1, 5, QStringLiteral("LOJA"), branchInputs(normal, false));
             s->LoadBranches();
             for (int filial : {1, 5}) {
                 s->Branches()->Table()->locate(QStringLiteral("ID_FILIAL"), filial);
                 s->act_EditFilial->trigger();
                 branch(s, "FL_NOME").setValue(QStringLiteral("ALTERADA %1").arg(filial));
                 s->Branches()->Table()->post();
             }
             // Branch 1 starts a new history row; branch 5's correction finds its row removed
             // by another user meanwhile, after branch 1 was written.
             boxes.answers = {MessageBoxProvider::Yes, MessageBoxProvider::No};
             exec(QStringLiteral("delete from filial where id_empresa = 1 and id_filial = 5"));
         },
         "Error crítico no sistema :"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from filial where id_empresa = 1 and id_filial <> 1"));
        exec(QStringLiteral("update filial set fl_exercicio = '2020-01-01' where id_filial = 1"));
        TDlgCadEmpresa *s = openCompany();
        s->acEdit->trigger();
        ASSERT_TRUE(s->defTable->isEditing());
        boxes.shown.clear();
        c.spoil(s);
        // As stored when the save starts.
        const QStringList before = branchRows();
        const QString fantasia = text("select em_fantasia from empresa where id_empresa = 1");
        const int rowsOnScreen = s->Branches()->Table()->recordCount();
        save(s);
        const QString all = (boxes.texts() + listed(*s)).join(QStringLiteral(" | "));
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.message))) << all.toStdString();
        // Nothing written, everything still on screen.
        EXPECT_EQ(branchRows(), before);
        EXPECT_EQ(text("select em_fantasia from empresa where id_empresa = 1"), fantasia);
        EXPECT_TRUE(s->defTable->isEditing());
        EXPECT_EQ(s->Branches()->Table()->recordCount(), rowsOnScreen);
    }
}

TEST_F(CompanyRegister, BranchActionsAskTheirQuestionsAndShowTheMonth)
{
    addBranch(1, 2, QStringLiteral("LOJA"), branchInputs(normal, false));
    call(QStringLiteral("SP_INSERT_FILIAL"), [&] {
        auto in = branchInputs(normal, false);
        in.insert(QStringLiteral("PID_EMPRESA"), 1);
        in.insert(QStringLiteral("PID_FILIAL"), 2);
        in.insert(QStringLiteral("PFL_EXERCICIO"), QDate(2023, 6, 1));
        in.insert(QStringLiteral("PFL_NOME"), QStringLiteral("LOJA JUNHO"));
        return in;
    }());
    TDlgCadEmpresa *s = openCompany();
    MemoryDataSet *t = s->Branches()->Table();
    ASSERT_TRUE(t->locate(QStringLiteral("ID_FILIAL"), 2));
    EXPECT_EQ(s->lblExercicio->text(), QStringLiteral("Exercício: junho/2023"));
    const int column = s->gridFilialModel->columnOf(QStringLiteral("FL_EXERCICIO"));
    EXPECT_EQ(s->gridFilialModel->index(t->currentRow(), column).data().toString(), QStringLiteral("junho/2023"));

    boxes.answers = {MessageBoxProvider::No};
    s->act_DeleteFilialHistorico->trigger();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja excluir o registro: 01/06/2023 da filial [LOJA JUNHO] ? "));
    EXPECT_EQ(t->recordCount(), 2);
    boxes.answers = {MessageBoxProvider::Yes};
    s->act_DeleteFilialHistorico->trigger();
    EXPECT_EQ(t->recordCount(), 1);
    save(s);
    EXPECT_EQ(branchRows(), (QStringList{"1:2020-01:MATRIZ", "2:2020-01:LOJA"}));
    // The branch comes back with its earlier row.
    ASSERT_TRUE(t->locate(QStringLiteral("ID_FILIAL"), 2));
    boxes.answers = {MessageBoxProvider::Yes};
    s->act_DeleteFilial->trigger();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja excluir a Filial [LOJA] ? "));
    save(s);
    EXPECT_EQ(branchRows(), QStringList{"1:2020-01:MATRIZ"});
}

TEST_F(CompanyRegister, TypedIntoTheInspectorThroughItsMasksAndLookUps)
{
    TDlgCadEmpresa *s = openCompany();
    s->pgcEmpresa->setCurrentWidget(s->tabDetalheFilial);
    auto *cnpj = qobject_cast<FieldEdit *>(s->InspectorFilial->Editor(QStringLiteral("FL_CGC")));
    ASSERT_NE(cnpj, nullptr);
    cnpj->setFocus();
    cnpj->setCursorPosition(0);
    QTest::keyClicks(cnpj, QStringLiteral("11222333000181"));
    // Typing started the company's edit and the branch's change.
    EXPECT_TRUE(s->defTable->isEditing());
    EXPECT_EQ(branch(s, "DATA_STATE").asInteger(), branchstate::Changed);
    EXPECT_EQ(branch(s, "FL_CGC").asString(), QStringLiteral("11222333000181"));
    EXPECT_EQ(cnpj->displayText(), QStringLiteral("11.222.333/0001-81"));
    auto *municipio = qobject_cast<LookupCombo *>(s->InspectorFilial->Editor(QStringLiteral("ID_MUNICIPIO")));
    ASSERT_NE(municipio, nullptr);
    EXPECT_EQ(municipio->currentText(), QStringLiteral("SALVADOR"));
    emit municipio->activated(municipio->IndexOfKey(2));
    EXPECT_EQ(branch(s, "ID_MUNICIPIO").asInteger(), 2);
    boxes.answers = {MessageBoxProvider::No};
    save(s);
    EXPECT_FALSE(s->defTable->isEditing()) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(text("select fl_cgc || ' ' || id_municipio from filial where id_filial = 1"),
              QStringLiteral("11222333000181 2"));
}

TEST_F(CompanyRegister, ScreenshotsOfTheThreeTabs)
{
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 1},
                                                     {QStringLiteral("PID_MUNICIPIO"), 1},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("CONSUMIDOR FINAL")},
                                                     {QStringLiteral("PRE_TIPO"), QStringLiteral("2")}});
    call(QStringLiteral("SP_INSERT_CONTADOR"), {{QStringLiteral("PID_CONTADOR"), 1},
                                                {QStringLiteral("PCO_NOME"), QStringLiteral("CARLOS CONTADOR")},
                                                {QStringLiteral("PID_MUNICIPIO"), 1}});
    exec(QStringLiteral("insert into propriedade_empresa (id_empresa, id_regime, id_representante, id_contador,"
                        " em_ativ_comercial, pr_cod_incidencia_tributaria) values (1, 1, 1, 1, '2', '1')"));
    addBranch(1, 2, QStringLiteral("LOJA CENTRO"), branchInputs(simples, false));
    exec(QStringLiteral("update filial set fl_cgc = '11222333000181', fl_inscricaoestadual = 'ISENTO'"));
    TDlgCadEmpresa *s = openCompany();
    s->resize(900, 640);
    shoot(s, QStringLiteral("company_register_branches.png"));
    s->pgcEmpresa->setCurrentWidget(s->tabDetalheFilial);
    shoot(s, QStringLiteral("company_register_branch_detail.png"));
    s->pgcEmpresa->setCurrentWidget(s->tabPropriedade);
    shoot(s, QStringLiteral("company_register_properties.png"));
    EXPECT_EQ(qobject_cast<LookupCombo *>(s->InspectorPropriedade->Editor(QStringLiteral("ID_REPRESENTANTE")))->currentText(),
              QStringLiteral("CONSUMIDOR FINAL"));
}
