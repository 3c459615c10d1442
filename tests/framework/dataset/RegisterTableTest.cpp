// TSysTable: key fields, rights, company fill, the validation table, code numbering and the
// reference check before a delete.

#include "DatasetDb.h"
#include "tests/support/QtPrinters.h"

#include "framework/db/Statement.h"
#include "tests/support/TestHooks.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/RegisterTable.h"

#include <gtest/gtest.h>

namespace {

TValidCommand &command(TSysTable &t, const QString &field, TValidOptions options, int group = 0)
{
    TValidCommand &c = t.Commands().Add();
    c.FieldName = field;
    c.DataSet = &t;
    c.SetValidOptions(options);
    c.GroupIndex = group;
    return c;
}

TEST(SysTable, KeyFieldsFollowTheKeyCommandAndTheGroupMembersAfterIt)
{
    struct Case { const char *order; QStringList keys; };
    // A key with group 1, B group 1, C group 2, D group 1, in the listed order.
    for (const Case &c : {Case{"ABCD", {"A", "B", "D"}}, Case{"BACD", {"A", "D"}}, Case{"BCD", {}}}) {
        SCOPED_TRACE(c.order);
        TSysTable t;
        for (QChar f : QString(c.order)) {
            const int group = f == 'C' ? 2 : 1;
            t.addField(f, FieldType::Integer);
            command(t, f, f == 'A' ? TValidOptions{voKey} : TValidOptions{}, group);
        }
        t.open();
        EXPECT_EQ(t.KeyFields, c.keys);
        EXPECT_EQ(t.KeyFieldsAssigned(), !c.keys.isEmpty());
    }
}

TEST(SysTable, RightsDecideInsertEditAndDelete)
{
    struct Op { const char *name; int bit; std::function<void(TSysTable &)> run; };
    const Op ops[] = {
        {"insert", accessright::Insert, [](TSysTable &t) { t.append(); }},
        {"edit", accessright::Edit, [](TSysTable &t) { t.edit(); }},
        {"delete", accessright::Delete, [](TSysTable &t) { t.remove(); }},
    };
    for (int rights : {0, 1, 2, 4, 8, 16, 31, -1}) {
        for (const Op &op : ops) {
            SCOPED_TRACE(std::string(op.name) + " with rights " + std::to_string(rights));
            TSysTable t;
            t.addField("ID", FieldType::Integer);
            FixedAccessRights item(rights);
            t.AccessItem = rights < 0 ? nullptr : &item;   // -1: no menu item at all
            t.open();
            t.Loading = true;   // a record copied in passes no right test
            t.append();
            t.field(0).setValue(1);
            t.post();
            t.Loading = false;
            const bool allowed = rights > 0 && (rights & op.bit);
            if (allowed) {
                EXPECT_NO_THROW(op.run(t));
            } else {
                try {
                    op.run(t);
                    ADD_FAILURE() << "allowed";
                } catch (const EsysDatabaseError &e) {
                    EXPECT_EQ(e.message(), "Acesso negado !");
                }
                EXPECT_EQ(t.state(), DataSetState::Browse);
                EXPECT_EQ(t.recordCount(), 1);
            }
        }
    }
}

TEST(SysTable, CompanyAndBranchOfANewRow)
{
    CreateSysControl();
    sysControl->Empresa = 3;
    sysControl->Estabelecimento = 4;
    struct Case { const char *name; bool empresa; int tag; bool filial; QVariant e, f; };
    const Case cases[] = {
        {"both columns", true, 0, true, 3, 4},
        {"company only", true, 0, false, 3, {}},
        {"company tagged -1", true, -1, true, {}, {}},
        {"branch without company", false, 0, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSysTable t;
        t.addField("ID", FieldType::Integer);
        if (c.empresa)
            t.addField("ID_EMPRESA", FieldType::SmallInt).setTag(c.tag);
        if (c.filial)
            t.addField("ID_FILIAL", FieldType::SmallInt);
        FixedAccessRights all(31);
        t.AccessItem = &all;
        t.open();
        t.append();
        EXPECT_EQ(c.empresa ? t.fieldByName("ID_EMPRESA").value() : QVariant(), c.e);
        EXPECT_EQ(c.filial ? t.fieldByName("ID_FILIAL").value() : QVariant(), c.f);
        EXPECT_FALSE(t.Modified());   // filling the company is not a change of the user's
    }
    FreeSysControl(false);
}

TEST(SysTable, BackToBrowseClearsBothErrorLists)
{
    TSysTable t;
    t.addField("ID", FieldType::Integer);
    FixedAccessRights all(31);
    t.AccessItem = &all;
    t.open();
    t.append();
    t.AddError("aconselhável", nullptr, true, rekEmptyField);
    t.AddError("obrigatório", nullptr, false, rekEmptyField);
    t.AddError("obrigatório", nullptr, false, rekEmptyField);
    t.AddError("   ", nullptr, false, rekEmptyField);
    EXPECT_EQ(t.Errors().Count(), 2);
    t.IgnoreErrors();
    EXPECT_EQ(t.PendingErrorCount(), 1);
    EXPECT_EQ(t.CommandState(), csInsert);
    t.cancel();
    EXPECT_EQ(t.CommandState(), csBrowse);
    EXPECT_EQ(t.Errors().Count(), 0);
    EXPECT_EQ(t.IgnoredErrors().Count(), 0);
}

TEST(SysTable, OptionImplications)
{
    struct Case { TValidOptions in, out; };
    const Case cases[] = {
        {{voKey}, {voKey, voCheckDuplic, voOnlyInsert}},
        {{voKey, voCanIgnore}, {voKey, voOnlyInsert, voCanIgnore}},
        {{voNotEmpty, voAlertEmpty}, {voNotEmpty}},
        {{voMultiFilial}, {voMultiFilial, voMultiEmpresa}},
        {{voAlertEmpty}, {voAlertEmpty}},
    };
    for (const Case &c : cases) {
        TValidCommands list;
        TValidCommand &cmd = list.Add();
        cmd.SetValidOptions(c.in);
        EXPECT_EQ(cmd.ValidOptions().bits(), c.out.bits()) << c.in.bits();
    }
}

TEST(SysTable, InsertOnlyControlsAreEnabledOnlyWhileInserting)
{
    TSysTable t;
    t.addField("ID", FieldType::Integer);
    QWidget edit;
    edit.setProperty("dataField", "ID");
    edit.setProperty("dataSet", QVariant::fromValue(static_cast<QObject *>(&t)));
    TValidCommand &c = t.Commands().Add();
    c.SetValidOptions({voKey});
    c.SetControl(&edit);
    EXPECT_EQ(c.FieldName, "ID");
    EXPECT_EQ(c.Name, "ID");
    FixedAccessRights all(31);
    t.AccessItem = &all;
    t.open();
    EXPECT_FALSE(edit.isEnabled());
    t.append();
    EXPECT_TRUE(edit.isEnabled());
    t.field(0).setValue(1);
    t.SkipValidation = true;
    t.post();
    EXPECT_FALSE(edit.isEnabled());
}

// A register over CLIENTE as the screens declare it.
class Register : public DatasetDbTest
{
protected:
    void SetUp() override
    {
        DatasetDbTest::SetUp();
        exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_NOME, CL_CODIGO) VALUES (1, 1, 'Ana', 'A1')");
        exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_NOME, CL_CODIGO) VALUES (1, 2, 'Bia', 'B2')");
        exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_NOME, CL_CODIGO) VALUES (2, 3, 'Outra', 'C3')");
        t.setObjectName("defTable");
        t.TableName = "CLIENTE";
        t.MultiEmpresa = true;
        t.SetQuery(&q);
        t.AccessItem = &rights;
        for (const char *f : {"ID_EMPRESA", "ID_CLIENTE"})
            t.addField(f, FieldType::Integer);
        t.addField("CL_NOME", FieldType::String, 60).setDisplayLabel("Nome");
        t.addField("CL_CODIGO", FieldType::String, 10).setDisplayLabel("Código");
        t.addField("CL_VALOR", FieldType::Bcd);
        t.addField("ID_CONTA", FieldType::Integer);
        key = &command(t, "ID_CLIENTE", {voKey, voMultiEmpresa});
        key->ValidTable = "CLIENTE";
        codigo = &command(t, "CL_CODIGO", {voCheckDuplic, voMultiEmpresa});
        codigo->ValidTable = "CLIENTE";
        nome = &command(t, "CL_NOME", {voNotEmpty});
        t.open();
    }
    // Copies a stored client in, as the register screen does.
    void load(int id, const char *name, const char *code)
    {
        t.Loading = true;
        t.emptyTable();
        t.append();
        t.fieldByName("ID_EMPRESA").setValue(1);
        t.fieldByName("ID_CLIENTE").setValue(id);
        t.fieldByName("CL_NOME").setValue(name);
        t.fieldByName("CL_CODIGO").setValue(code);
        t.post();
        t.Loading = false;
    }
    QStringList messages()
    {
        QStringList l;
        for (int i = 0; i < t.Errors().Count(); ++i) {
            const TRecordError &e = t.Errors().Items(i);
            l << QString("%1%2 %3").arg(e.Kind).arg(e.Ignorable ? "i" : "").arg(e.Message);
        }
        return l;
    }
    SqlQuery q{&conn()};
    FixedAccessRights rights{31};
    TSysTable t;
    TValidCommand *key = nullptr, *codigo = nullptr, *nome = nullptr;
};

TEST_F(Register, ValidationTable)
{
    const QString dupKey = "4 Já existe um registro com o(s) mesmo(s) valor(es) do(s) campo(s) [ID_CLIENTE]";
    const QString dupCode = "4 Já existe um registro com o(s) mesmo(s) valor(es) do(s) campo(s) [Código]";
    const QString noName = "1 É obrigatório o preenchimento do campo [Nome]";

    // A new record with a key that is taken, and a code of another row.
    t.append();
    t.fieldByName("ID_CLIENTE").setValue(2);
    t.fieldByName("CL_CODIGO").setValue("A1");
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList({dupKey, dupCode, noName}));
    EXPECT_THROW(t.post(), SilentAbort);
    EXPECT_EQ(t.state(), DataSetState::Insert);
    t.cancel();

    // The same values in another company are no duplicates.
    t.append();
    t.fieldByName("ID_CLIENTE").setValue(3);
    t.fieldByName("CL_CODIGO").setValue("C3");
    t.fieldByName("CL_NOME").setValue("Nova");
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList());
    t.cancel();

    // Editing a stored record finds the record itself: no duplicate.
    load(1, "Ana", "A1");
    t.edit();
    t.fieldByName("CL_NOME").setValue("Ana Maria");
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList());
    // ...but taking the code of another row is one.
    t.fieldByName("CL_CODIGO").setValue("B2");
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList({dupCode}));

    // A duplicate may be ignored only on a field that is not a key.
    codigo->SetValidOptions({voCheckDuplic, voMultiEmpresa, voCanIgnore});
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList({"4i" + dupCode.mid(1)}));
    t.IgnoreErrors();
    EXPECT_EQ(t.PendingErrorCount(), 0);
    t.cancel();
    key->SetValidOptions({voKey, voCheckDuplic, voCanIgnore, voMultiEmpresa});
    t.append();
    t.fieldByName("ID_CLIENTE").setValue(1);
    t.fieldByName("CL_NOME").setValue("x");
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList({dupKey}));
}

TEST_F(Register, RangeAndEmptiness)
{
    TValidCommand &conta = command(t, "ID_CONTA", {voAlertEmpty});
    struct Case { int min, max; QVariant value; QStringList expected; };
    const QString alert = "1i É aconselhável que o campo [ID_CONTA] seja preenchido";
    const Case cases[] = {
        {0, 0, -5, {}},   // Min = Max switches the range off
        {5, 5, 1, {}},
        {0, 100, -5, {"7 O contéudo no campo [ID_CONTA] deve ser maior ou igual a [0]"}},
        {0, 100, 101, {"8 O contéudo no campo [ID_CONTA] deve ser menor ou igual a [100]"}},
        {1, 100, {}, {"7 O contéudo no campo [ID_CONTA] deve ser maior ou igual a [1]", alert}},
    };
    t.append();
    t.fieldByName("ID_CLIENTE").setValue(50);
    t.fieldByName("CL_NOME").setValue("n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        conta.MinValue = c.min;
        conta.MaxValue = c.max;
        t.fieldByName("ID_CONTA").setValue(c.value);
        t.ValidateRecord();
        EXPECT_EQ(messages(), c.expected);
    }
}

TEST_F(Register, GroupLookupComparesOnlyTheFilledMembers)
{
    exec("INSERT INTO NOTA VALUES (1, 1, 7, 'NF', '1', 10)");
    TSysTable n;
    n.TableName = "NOTA";
    n.SetQuery(&q);
    n.AccessItem = &rights;
    const char *labels[] = {"Fornecedor", "Espécie", "Série", "Número"};
    const char *fields[] = {"ID_FORNECEDOR", "NT_ESPECIE", "NT_SERIE", "NT_NUMERO"};
    n.addField("ID_NOTA", FieldType::Integer);
    command(n, "ID_NOTA", {voKey}).ValidTable = "NOTA";
    for (int i = 0; i < 4; ++i) {
        n.addField(fields[i], i == 0 || i == 3 ? FieldType::Integer : FieldType::String, 5).setDisplayLabel(labels[i]);
        command(n, fields[i], {voCheckDuplic, voMultiEmpresa}, 5).ValidTable = "NOTA";
    }
    n.open();
    n.append();
    n.fieldByName("ID_NOTA").setValue(2);
    n.fieldByName("ID_FORNECEDOR").setValue(7);
    n.fieldByName("NT_NUMERO").setValue(10);
    n.ValidateRecord();
    ASSERT_GE(n.Errors().Count(), 1);
    EXPECT_EQ(n.Errors().Items(0).Message,
              "Já existe um registro com o(s) mesmo(s) valor(es) do(s) campo(s) [Fornecedor,Espécie,Série,Número ]");
}

TEST_F(Register, NewCodesCountAsNumbersAndComeFromTheGeneratorWhenThereIsOne)
{
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;

    // Text codes: "10" is higher than "9"; codes that are not numbers are left out.
    exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_CODIGO) VALUES (1, 9, '9')");
    exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_CODIGO) VALUES (1, 10, '10')");
    exec("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_CODIGO) VALUES (2, 11, '99')");
    codigo->SetValidOptions({voCheckDuplic, voMultiEmpresa, voAutoIncrement, voDisplayAuto});
    key->SetValidOptions({voKey, voMultiEmpresa});
    t.append();
    EXPECT_EQ(t.fieldByName("CL_CODIGO").asString(), "11");
    ASSERT_EQ(boxes.shown.size(), 1);   // the table has no generator for it: the notice once
    EXPECT_TRUE(boxes.shown[0].text.contains("não gerado pela StoredProc no servidor !"));

    // A key numbered by its table's generator: no notice, and two records never share a code.
    TSysTable contas;
    contas.TableName = "CONTA";
    contas.SetQuery(&q);
    contas.AccessItem = &rights;
    contas.addField("ID_CONTA", FieldType::Integer);
    contas.addField("CO_NOME", FieldType::String, 40);
    command(contas, "ID_CONTA", {voKey, voAutoIncrement}).ValidTable = "CONTA";
    contas.open();
    exec("SET GENERATOR GEN_CONTA TO 41");
    contas.append();
    const int first = contas.field(0).asInteger();
    contas.cancel();
    contas.append();
    EXPECT_EQ(first, 42);
    EXPECT_EQ(contas.field(0).asInteger(), 43);
    EXPECT_EQ(boxes.shown.size(), 1);
}

TEST_F(Register, ATakenCodeIsReplacedAndTold)
{
    TestHooks hooks;
    codigo->SetValidOptions({voCheckDuplic, voMultiEmpresa, voAutoIncrement, voDisplayAuto});
    t.append();
    t.fieldByName("ID_CLIENTE").setValue(5);
    t.fieldByName("CL_NOME").setValue("n");
    t.fieldByName("CL_CODIGO").setValue("A1");   // taken meanwhile by another user
    t.ValidateRecord();
    EXPECT_EQ(messages(), QStringList({"2i O valor no campo [Código] estava duplicado e foi alterado de [A1] para [1]"}));
    EXPECT_EQ(t.PendingErrorCount(), 1);
    t.IgnoreErrors();
    EXPECT_EQ(t.PendingErrorCount(), 0);

    t.SetQuery(nullptr);
    try {
        codigo->GenerateCode();
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Impossível gerar código automaticamente. Campo [CL_CODIGO]");
    }
}

TEST_F(Register, ReferencesAreCheckedBeforeADelete)
{
    exec("INSERT INTO PEDIDO (ID_EMPRESA, ID_PEDIDO, ID_CLIENTE) VALUES (1, 1, 2)");
    exec("INSERT INTO PEDIDO (ID_EMPRESA, ID_PEDIDO, ID_CLIENTE) VALUES (2, 1, 1)");   // another company
    SqlQuery ref(&conn());
    key->ReferentialIntegrity.append({"ID_CLIENTE", &ref, "PEDIDO"});
    load(1, "Ana", "A1");
    t.CheckReferences();
    EXPECT_EQ(messages(), QStringList());
    load(2, "Bia", "B2");
    t.CheckReferences();
    EXPECT_EQ(messages(), QStringList({"6 Existem registros referenciados ao campo [ID_CLIENTE] na tabela [PEDIDO]"}));

    key->ReferentialIntegrity[0].ReferentialQuery = nullptr;
    try {
        t.CheckReferences();
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), "Query referencial para o campo [ID_CLIENTE] não setada.");
    }
}

} // namespace
