// The statement builders: the lines they write, the values they bind, and what they refuse.

#include "framework/dataset/SqlBuilders.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

CompanyScope scope(bool me, bool mf) { return {me, mf, 1, 2}; }

QStringList words(const SqlCommand &c) { return c.lines; }

TEST(SqlBuilder, RereadOfADocumentBindsCompanyBranchAndKey)
{
    const SqlCommand c = BuildSQLSelect("lancamento_entrada", scope(true, true), {},
                                        {"ID_LANCAMENTO"}, {77});
    EXPECT_EQ(words(c), QStringList({"select * from lancamento_entrada where ",
                                     "Id_Empresa = :CTX_EMPRESA", "and Id_Filial = :CTX_FILIAL",
                                     " and ( ID_LANCAMENTO =:ID_LANCAMENTO1 ) "}));
    EXPECT_EQ(c.param("CTX_EMPRESA"), db::Value(1));
    EXPECT_EQ(c.param("CTX_FILIAL"), db::Value(2));
    EXPECT_EQ(c.param("ID_LANCAMENTO1"), db::Value(77));
}

TEST(SqlBuilder, SelectShapes)
{
    struct Case { const char *name; SqlCommand cmd; QStringList lines; };
    const Case cases[] = {
        {"everything, no company", BuildSQLSelect("Cliente", scope(false, false), {}, {}, {}),
         {"select * from Cliente "}},
        {"order by with company",
         BuildSQLSelect("Representante", scope(true, false), {}, {}, {}, {}, {}, {"RE_RAZAO_SOCIAL"}),
         {"select * from Representante where ", "Id_Empresa = :CTX_EMPRESA", "order by", "Id_Empresa ",
          ",RE_RAZAO_SOCIAL"}},
        {"select list gets keys and order columns once",
         BuildSQLSelect("Cliente", scope(false, false), {"CL_NOME"}, {"ID_CLIENTE"}, {5}, {}, {},
                        {"ID_CLIENTE", "CL_NOME"}),
         {"select", "cl_nome", ",ID_CLIENTE", "from Cliente where", " ( ID_CLIENTE =:ID_CLIENTE1 ) ",
          "order by", "ID_CLIENTE", ",CL_NOME"}},
        {"alternatives",
         BuildSQLSelect("Cliente", scope(true, false), {}, {}, {}, {"CL_A", "CL_B"}, {1, 2}),
         {"select * from Cliente where ", "Id_Empresa = :CTX_EMPRESA",
          " and ( CL_A =:CL_A1 or CL_B =:CL_B2 ) "}},
        {"highest code, last column descending",
         BuildSQLSelectDesc("Cliente", scope(true, true), {"CL_SERIE", "CL_NUMERO"}),
         {"select", "cl_serie", ",", "cl_numero", ",Id_Empresa", ",Id_Filial", "from Cliente where",
          "Id_Empresa = :CTX_EMPRESA", "and Id_Filial = :CTX_FILIAL", " order by ", "Id_Empresa",
          ",Id_Filial", ",CL_SERIE", ",CL_NUMERO", "desc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words(c.cmd), c.lines);
    }
    QStringList lines;
    BuildSelectFields(lines, {"ID_EMPRESA", "ID_FILIAL"}, true, true);
    EXPECT_EQ(lines, QStringList({"select", "id_empresa", ",", "id_filial"}));
}

TEST(SqlBuilder, SearchTextIsABoundValueWithTheWildcardAdded)
{
    const QString typed = "x' or 1=1 --\"";
    const SqlCommand starts = BuildSQLSelectLike("Cliente", scope(true, false), {}, {"ID_GRUPO", "CL_NOME"},
                                                 {3, typed}, {}, {}, {}, false);
    EXPECT_EQ(words(starts), QStringList({"select * from Cliente where ", "Id_Empresa = :CTX_EMPRESA",
                                          " and ( ID_GRUPO =:ID_GRUPO1 ) ", " and CL_NOME like :CL_NOME2"}));
    EXPECT_EQ(starts.param("CL_NOME2"), db::Value(typed + "%"));
    EXPECT_FALSE(starts.text().contains(typed));

    const SqlCommand contains = BuildSQLSelectLike("Cliente", scope(false, false), {}, {"CL_NOME"},
                                                   {"a_b"}, {}, {}, {}, true);
    EXPECT_EQ(words(contains), QStringList({"select * from Cliente where ", "CL_NOME like :CL_NOME1"}));
    EXPECT_EQ(contains.param("CL_NOME1"), db::Value(QString("%a_b%")));
}

TEST(SqlBuilder, Refusals)
{
    struct Case { const char *name; std::function<void()> build; QString message; };
    const QString multi = "CreateSQLSelect:parametro invalido para multifilial";
    const Case cases[] = {
        {"branch without company (select)", [] { BuildSQLSelect("T", scope(false, true), {}, {}, {}); }, multi},
        {"branch without company (desc)", [] { BuildSQLSelectDesc("T", scope(false, true), {"A"}); }, multi},
        {"branch without company (delete)", [] { BuildSQLDelete("T", scope(false, true), {"A"}, {1}); }, multi},
        {"keys and values of different counts", [] { BuildSQLSelect("T", scope(false, false), {}, {"A", "B"}, {1}); },
         "CreateSQLSelect : parametros invalidos"},
        {"delete counts", [] { BuildSQLDelete("T", scope(false, false), {"A"}, {1, 2}); },
         "DeleteSQL : parametros invalidos"},
        {"delete without key", [] { BuildSQLDelete("T", scope(true, false), {}, {}); },
         "DeleteSQL : parametros invalidos"},
        {"table name with SQL in it", [] { BuildSQLSelect("T; drop table X", scope(false, false), {}, {}, {}); }, {}},
        {"column name with SQL in it", [] { BuildSQLSelect("T", scope(false, false), {}, {"A=1 or B"}, {1}); }, {}},
        {"quoted column", [] { BuildSQLSelect("T", scope(false, false), {"\"A\""}, {}, {}); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.build();
            ADD_FAILURE() << "not refused";
        } catch (const SqlBuildError &e) {
            if (!c.message.isEmpty())
                EXPECT_EQ(e.message(), c.message);
        }
    }
}

struct Lancamento : MemoryDataSet
{
    Lancamento()
    {
        addField("ID_EMPRESA", FieldType::SmallInt);
        addField("ID_ITEM", FieldType::Integer);
        addField("ID_CONTA", FieldType::Integer);
        addField("IT_VALOR_IMPOSTO", FieldType::Bcd);
        addField("IT_QUANTIDADE", FieldType::Integer);
        addField("IT_DESCRICAO", FieldType::String, 40);
        addField("IT_CALCULO", FieldType::String, 40).setTag(-1);
        open();
        append();
    }
};

TEST(SqlBuilder, UpdateWritesNullForAnEmptyReferenceAndZeroForAnEmptyAmount)
{
    Lancamento ds;
    ds.field(0).setValue(1);
    ds.field(1).setValue(9);
    ds.field(2).setValue(0);              // ID_CONTA zero
    ds.field(5).setValue("texto");
    ds.field(6).setValue("fora");         // Tag -1: never written
    const SqlCommand c = BuildSQLUpdate("item", scope(true, false), ds, {"ID_ITEM"});
    EXPECT_EQ(words(c), QStringList({"update item set ", "ID_EMPRESA=:ID_EMPRESA", ",ID_ITEM=:ID_ITEM",
                                     ",ID_CONTA=:ID_CONTA", ",IT_VALOR_IMPOSTO=:IT_VALOR_IMPOSTO",
                                     ",IT_QUANTIDADE=:IT_QUANTIDADE", ",IT_DESCRICAO=:IT_DESCRICAO", "where",
                                     "Id_Empresa = :CTX_EMPRESA", " and ID_ITEM =:WID_ITEM"}));
    EXPECT_TRUE(c.param("ID_CONTA").isNull());
    EXPECT_EQ(c.param("IT_VALOR_IMPOSTO"), db::Value(0));
    EXPECT_EQ(c.param("IT_QUANTIDADE"), db::Value(0));
    EXPECT_EQ(c.param("WID_ITEM"), db::Value(9));
    EXPECT_THROW(BuildSQLUpdate("item", scope(true, false), ds, {}), SqlBuildError);
}

TEST(SqlBuilder, UpdateFindsAChangedKeyByItsOldValue)
{
    MemoryDataSet ds;
    ds.addField("ID_ITEM", FieldType::Integer);
    ds.addField("OLD_ID_ITEM", FieldType::Integer).setTag(-1);
    ds.open();
    ds.append();
    ds.field(0).setValue(10);
    ds.field(1).setValue(4);
    const SqlCommand c = BuildSQLUpdate("item", scope(false, false), ds, {"ID_ITEM"});
    EXPECT_EQ(c.lines.last(), "ID_ITEM =:WID_ITEM");
    EXPECT_EQ(c.param("WID_ITEM"), db::Value(4));
    EXPECT_EQ(c.param("ID_ITEM"), db::Value(10));
}

TEST(SqlBuilder, InsertLeavesOutNullAndNegativeTagFields)
{
    Lancamento ds;
    ds.field(1).setValue(3);
    ds.field(3).setValue(QVariant::fromValue(Money::parse("1.5")));
    ds.field(6).setValue("fora");
    const SqlCommand c = BuildSQLInsert("item", ds);
    EXPECT_EQ(words(c), QStringList({"insert into item ", "(", "ID_ITEM", ",IT_VALOR_IMPOSTO", ") values (",
                                     ":ID_ITEM", ",:IT_VALOR_IMPOSTO", ")"}));
    EXPECT_EQ(c.param("IT_VALOR_IMPOSTO"), db::Value(Money::parse("1.5")));
}

TEST(SqlBuilder, FieldEmptiness)
{
    MemoryDataSet ds;
    ds.addField("S", FieldType::String, 10);
    ds.addField("C", FieldType::FixedChar, 2);
    ds.addField("I", FieldType::Integer);
    ds.addField("L", FieldType::LargeInt);
    ds.addField("B", FieldType::Boolean);
    ds.addField("M", FieldType::Bcd);
    ds.addField("D", FieldType::Date);
    ds.addField("T", FieldType::Time);
    ds.open();
    ds.append();
    struct Case { int field; QVariant value; bool empty; };
    const Case cases[] = {
        {0, {}, true}, {0, QString(" \t"), true}, {0, QString("a"), false},
        {1, QString("  "), true}, {1, QString("SP"), false},
        {2, 0, true}, {2, 5, false},
        {3, 0, true}, {3, 7, false},
        {4, false, true}, {4, true, false},
        {5, QVariant::fromValue(Money()), true}, {5, QVariant::fromValue(Money::parse("0.0001")), false},
        {6, {}, true}, {6, QDate(2024, 1, 1), false},
        {7, QTime(0, 0), true}, {7, QTime(8, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ds.field(c.field).fieldName().toStdString() + " " + c.value.toString().toStdString());
        ds.field(c.field).setValue(c.value);
        EXPECT_EQ(IsFieldEmpty(ds.field(c.field)), c.empty);
    }
}

TEST(SqlBuilder, IndexOfNameIgnoresCase)
{
    EXPECT_EQ(IndexOfName("id_a", {"X", "ID_A"}), 1);
    EXPECT_EQ(IndexOfName("id_a", {}), -1);
}

} // namespace
