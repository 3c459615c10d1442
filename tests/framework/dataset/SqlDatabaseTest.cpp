// The builders and the procedure glue against a real database: hostile search texts, the
// company wall, the generated insert, update and delete, and the P/R parameter rule.

#include "DatasetDb.h"
#include "tests/support/QtPrinters.h"

#include "framework/db/Statement.h"
#include "framework/dataset/SqlBuilders.h"

#include <functional>
#include <iterator>
#include <gtest/gtest.h>

namespace {

// LIKE as the database reads it: "%" any run, "_" any one character, case counts.
bool like(const QString &s, const QString &p)
{
    std::function<bool(int, int)> m = [&](int i, int j) -> bool {
        if (j == p.size())
            return i == s.size();
        if (p[j] == '%')
            return m(i, j + 1) || (i < s.size() && m(i + 1, j));
        return i < s.size() && (p[j] == '_' || p[j] == s[i]) && m(i + 1, j + 1);
    };
    return m(0, 0);
}

class SqlDatabase : public DatasetDbTest
{
protected:
    void addClient(int empresa, int id, const QString &name)
    {
        db::Statement ins(conn(), "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_NOME) VALUES (?, ?, ?)");
        ins.bind(0, empresa);
        ins.bind(1, id);
        ins.bind(2, name);
        ins.execute();
    }
};

TEST_F(SqlDatabase, HostileSearchTextsAreSearchedForAndNeverCrossTheCompany)
{
    const QStringList stored = {"x' or 1=1 --", "O'Brien", "100%", "100 reais", "a_b", "axb", "\"",
                                "*", "Ação", "acao", "Outro"};
    int id = 0;
    for (const QString &name : stored) {
        addClient(1, ++id, name);
        addClient(2, ++id, name);   // the same names in another company must never show
    }
    const QStringList searches = {"x' or 1=1 --", "O'Brien", "100%", "a_b", "\"", "*",
                                  QString(10000, 'a'), "Ação", ""};
    SqlQuery q(&conn());
    for (const QString &text : searches) {
        SCOPED_TRACE(text.left(20).toStdString());
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode);
            QStringList expected;
            for (const QString &name : stored)
                if (mode == 0 ? name == text : like(name, (mode == 2 ? "%" : "") + text + "%"))
                    expected << name;
            if (mode == 0)
                CreateSQLSelect(q, "CLIENTE", true, false, {}, {"CL_NOME"}, {text});
            else
                CreateSQLSelectLike(q, "CLIENTE", true, false, {}, {"CL_NOME"}, {text}, {}, {}, {}, {},
                                    mode == 2);
            QStringList got;
            for (q.first(); !q.eof(); q.next()) {
                EXPECT_EQ(q.fieldByName("ID_EMPRESA").asInteger(), 1);
                got << q.fieldByName("CL_NOME").asString();
            }
            expected.sort();
            got.sort();
            EXPECT_EQ(got, expected);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE"), 2 * stored.size());
}

TEST_F(SqlDatabase, TypedTextThatIsNotANumberOrDateIsRefusedBeforeBinding)
{
    addClient(1, 12, "Doze");
    SqlQuery q(&conn());
    EXPECT_TRUE(CreateSQLSelect(q, "CLIENTE", true, false, {}, {"ID_CLIENTE"}, {QString("12")}));
    struct Case { const char *column; QString text; };
    for (const Case &c : {Case{"ID_CLIENTE", "12abc"}, Case{"ID_CLIENTE", "0x0C"},
                          Case{"CL_VALOR", "um real"}, Case{"DT_UPDATE", "31/02/2024"}}) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            CreateSQLSelect(q, "CLIENTE", true, false, {}, {c.column}, {c.text});
            ADD_FAILURE() << "bound";
        } catch (const DataSetError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.column))) << e.message().toStdString();
        }
    }
    // Brazilian forms are read as typed.
    EXPECT_FALSE(CreateSQLSelect(q, "CLIENTE", true, false, {}, {"CL_VALOR"}, {QString("1,5")}));
}

// The generated insert binds the row's values by position: a text in a field of a number or
// date column is read as the screens type it, or refused naming the column, as named
// parameters are.
TEST_F(SqlDatabase, TheGeneratedInsertReadsTypedTextsForNumberAndDateColumns)
{
    MemoryDataSet ds;
    ds.addField("ID_EMPRESA", FieldType::SmallInt);
    ds.addField("ID_CLIENTE", FieldType::String, 10);
    ds.addField("CL_VALOR", FieldType::String, 20);
    ds.addField("DT_UPDATE", FieldType::String, 20);
    ds.open();
    ds.append();
    ds.field(0).setValue(1);
    ds.field(1).setValue("31");
    ds.field(2).setValue("1.234,5");
    ds.field(3).setValue("05/03/2024");
    ds.post();
    SqlQuery q(&conn());
    CreateSQLInsert(q, "CLIENTE", ds);
    ASSERT_TRUE(CreateSQLSelect(q, "CLIENTE", true, false, {}, {"ID_CLIENTE"}, {31}));
    EXPECT_EQ(q.fieldByName("CL_VALOR").value(), QVariant::fromValue(Money::parse("1234.5")));
    EXPECT_EQ(q.fieldByName("DT_UPDATE").value(), QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0))));

    struct Case { int field; const char *column; QString text; };
    for (const Case &c : {Case{1, "ID_CLIENTE", "32abc"}, Case{2, "CL_VALOR", "um real"},
                          Case{3, "DT_UPDATE", "31/02/2024"}}) {
        SCOPED_TRACE(c.text.toStdString());
        ds.edit();
        ds.field(1).setValue("32");
        ds.field(2).setValue("1,5");
        ds.field(3).setValue("05/03/2024");
        ds.field(c.field).setValue(c.text);
        ds.post();
        try {
            CreateSQLInsert(q, "CLIENTE", ds);
            ADD_FAILURE() << "bound";
        } catch (const DataSetError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Valor inválido para o campo [%1]: \"%2\"").arg(c.column, c.text));
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE"), 1);
}

// A register saving record after record inserts rows whose empty columns differ (each such set
// is another statement): every row, through one query, goes into its own columns.
TEST_F(SqlDatabase, RowsWithDifferentEmptyColumnsEachGoIntoTheirOwnColumns)
{
    exec("INSERT INTO CONTA (ID_CONTA, CO_NOME) VALUES (5, 'Caixa')");
    MemoryDataSet ds;
    ds.addField("ID_EMPRESA", FieldType::SmallInt);
    ds.addField("ID_CLIENTE", FieldType::Integer);
    ds.addField("CL_NOME", FieldType::String, 60);
    ds.addField("CL_CODIGO", FieldType::String, 10);
    ds.addField("CL_VALOR", FieldType::Bcd);
    ds.addField("ID_CONTA", FieldType::Integer);
    ds.open();
    SqlQuery q(&conn());
    // Eight sets of empty columns, in an order that comes back to each of them.
    const int patterns[] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 0, 7, 3, 1, 5, 2, 6, 4, 0};
    const int rows = int(std::size(patterns));
    for (int id = 1; id <= rows; ++id) {
        const int p = patterns[id - 1];
        ds.emptyTable();
        ds.append();
        ds.field(0).setValue(1);
        ds.field(1).setValue(id);
        ds.field(2).setValue(p & 1 ? QVariant() : QVariant(QStringLiteral("Nome %1").arg(id)));
        ds.field(3).setValue(p & 2 ? QVariant() : QVariant(QStringLiteral("C%1").arg(id)));
        ds.field(4).setValue(p & 4 ? QVariant() : QVariant::fromValue(Money::fromRaw(id * 10000)));
        ds.field(5).setValue(p == 0 ? QVariant(5) : QVariant());
        ds.post();
        CreateSQLInsert(q, "CLIENTE", ds);
    }
    db::Statement read(conn(), "SELECT ID_CLIENTE, CL_NOME, CL_CODIGO, CL_VALOR, ID_CONTA FROM CLIENTE"
                               " WHERE ID_EMPRESA = 1 ORDER BY ID_CLIENTE");
    read.open();
    for (int id = 1; id <= rows; ++id) {
        SCOPED_TRACE(id);
        const int p = patterns[id - 1];
        ASSERT_TRUE(read.next());
        EXPECT_EQ(read.value(0).toInt(), id);
        EXPECT_EQ(read.value(1).isNull() ? QString("-") : read.value(1).toString(),
                  p & 1 ? QString("-") : QStringLiteral("Nome %1").arg(id));
        EXPECT_EQ(read.value(2).isNull() ? QString("-") : read.value(2).toString(),
                  p & 2 ? QString("-") : QStringLiteral("C%1").arg(id));
        EXPECT_EQ(read.value(3).isNull() ? Money::fromRaw(-1) : read.value(3).toMoney(),
                  p & 4 ? Money::fromRaw(-1) : Money::fromRaw(id * 10000));
        EXPECT_EQ(read.value(4).isNull() ? -1 : int(read.value(4).toInt()), p == 0 ? 5 : -1);
    }
    EXPECT_FALSE(read.next());
}

TEST_F(SqlDatabase, GeneratedInsertUpdateAndDeleteTouchOnlyTheRecordOfTheCompany)
{
    exec("INSERT INTO CONTA (ID_CONTA, CO_NOME) VALUES (5, 'Caixa')");
    addClient(2, 1, "Outra empresa");
    MemoryDataSet ds;
    ds.addField("ID_EMPRESA", FieldType::SmallInt);
    ds.addField("ID_CLIENTE", FieldType::Integer);
    ds.addField("CL_NOME", FieldType::String, 60);
    ds.addField("CL_VALOR", FieldType::Bcd);
    ds.addField("ID_CONTA", FieldType::Integer);
    ds.addField("CL_TELA", FieldType::String, 10).setTag(-1);   // a screen-only field
    ds.open();
    ds.append();
    ds.field(0).setValue(1);
    ds.field(1).setValue(1);
    ds.field(2).setValue("O'Brien");
    ds.field(3).setValue(QVariant::fromValue(Money::parse("12345678901234.5678")));
    ds.field(4).setValue(5);
    ds.field(5).setValue("não é coluna");
    ds.post();

    SqlQuery q(&conn());
    CreateSQLInsert(q, "CLIENTE", ds);
    ds.edit();
    ds.field(3).clear();     // empty amount → 0
    ds.field(4).setValue(0); // empty reference → NULL (a 0 would break the foreign key)
    ds.post();
    CreateSQLUpdate(q, "CLIENTE", true, false, ds, {"ID_CLIENTE"});
    EXPECT_EQ(q.rowsAffected(), 1);

    ASSERT_TRUE(CreateSQLSelect(q, "CLIENTE", true, false, {}, {"ID_CLIENTE"}, {1}));
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("CL_NOME").asString(), "O'Brien");
    EXPECT_EQ(q.fieldByName("CL_VALOR").value(), QVariant::fromValue(Money()));
    EXPECT_TRUE(q.fieldByName("ID_CONTA").isNull());

    DeleteSQL(q, "CLIENTE", true, false, {"ID_CLIENTE"}, {1});
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE WHERE ID_EMPRESA = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE WHERE ID_EMPRESA = 2"), 1);
}

TEST_F(SqlDatabase, ProcedureInputsComeFromFieldsAndOutputsGoBack)
{
    MemoryDataSet ds;
    ds.addField("ID_EMPRESA", FieldType::SmallInt);
    ds.addField("ID_CLIENTE", FieldType::Integer);
    ds.addField("CL_NOME", FieldType::String, 60);
    ds.addField("CL_VALOR", FieldType::Bcd);
    ds.open();
    ds.append();
    ds.field(0).setValue(1);
    ds.field(1).setValue(1);
    ds.field(2).setValue("Primeiro");
    ds.post();

    StoredProc sp(&conn(), "sp_insert_cliente");
    // A value left in an input by an earlier call must not reach the next record.
    sp.setParam("PCL_OBS", QString("do registro anterior"));
    ExecProcWithFields(sp, ds, false);
    EXPECT_EQ(GetProcResult(sp, "ID_CLIENTE", 0).toInt(), 1001);
    EXPECT_EQ(GetProcResult(sp, "CL_OBS", "padrão").toString(), "padrão");
    EXPECT_EQ(GetProcResult(sp, "CL_VALOR", "nulo"), QVariant::fromValue(Money()));   // NULL amount sent as 0
    EXPECT_EQ(GetProcResult(sp, "NAO_EXISTE", 5).toInt(), 5);

    MemoryDataSet out;
    out.addField("ID_CLIENTE", FieldType::Integer);
    out.addField("CL_NOME", FieldType::String, 60);
    out.addField("CL_OBS", FieldType::String, 20);
    out.open();
    CopyProcResults(out, sp, true);
    EXPECT_EQ(out.recordCount(), 1);
    EXPECT_EQ(out.field(0).asInteger(), 1001);
    EXPECT_EQ(out.field(1).asString(), "Primeiro");
    EXPECT_TRUE(out.field(2).isNull());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = 1001 AND CL_VALOR = 0"), 1);
}

// One procedure written from datasets of different fields, in turns and after a dataset's fields
// were made again: each call takes every input from the dataset it is given, by name.
TEST_F(SqlDatabase, ProcedureInputsFollowTheFieldsOfEachDataSetGiven)
{
    auto make = [](MemoryDataSet &ds, const QStringList &names) {
        if (ds.isActive())
            ds.close();
        ds.clearFields();
        for (const QString &n : names)
            ds.addField(n, n.startsWith("ID_") ? FieldType::Integer : FieldType::String, 60);
        ds.open();
    };
    auto row = [](MemoryDataSet &ds, const QHash<QString, QVariant> &values) {
        ds.append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ds.fieldByName(it.key()).setValue(it.value());
        ds.post();
    };
    MemoryDataSet a, b;
    make(a, {"ID_EMPRESA", "ID_CLIENTE", "CL_NOME", "CL_OBS"});
    make(b, {"CL_NOME", "ID_CLIENTE", "ID_EMPRESA"});   // another order, no CL_OBS
    row(a, {{"ID_EMPRESA", 1}, {"ID_CLIENTE", 11}, {"CL_NOME", "Um"}, {"CL_OBS", "obs um"}});
    row(b, {{"ID_EMPRESA", 1}, {"ID_CLIENTE", 12}, {"CL_NOME", "Dois"}});

    StoredProc sp(&conn(), "sp_insert_cliente");
    struct Call
    {
        MemoryDataSet *ds;
        int id;
        const char *name, *obs;   // obs nullptr: NULL
    };
    auto check = [&](const Call &c) {
        ExecProcWithFields(sp, *c.ds, true);
        EXPECT_EQ(GetProcResult(sp, "ID_CLIENTE", 0).toInt(), c.id + 1000);
        EXPECT_EQ(GetProcResult(sp, "CL_NOME", QVariant()).toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(GetProcResult(sp, "CL_OBS", "nulo").toString(), QString::fromUtf8(c.obs ? c.obs : "nulo"));
    };
    check({&a, 11, "Um", "obs um"});
    check({&b, 12, "Dois", nullptr});
    a.edit();
    a.fieldByName("ID_CLIENTE").setValue(13);
    a.post();
    check({&a, 13, "Um", "obs um"});

    // The same dataset with its fields made again in another order (and without the name).
    make(a, {"CL_OBS", "ID_CLIENTE", "ID_EMPRESA"});
    row(a, {{"ID_EMPRESA", 1}, {"ID_CLIENTE", 14}, {"CL_OBS", "obs quatro"}});
    ExecProcWithFields(sp, a, true);
    EXPECT_EQ(GetProcResult(sp, "ID_CLIENTE", 0).toInt(), 1014);
    EXPECT_EQ(GetProcResult(sp, "CL_NOME", "nulo").toString(), "nulo");
    EXPECT_EQ(GetProcResult(sp, "CL_OBS", "nulo").toString(), "obs quatro");
}

} // namespace

// A procedure let go leaves its prepared call to the next one of the same name: that one starts
// with no input of the first, and a call prepared before the connection was closed and opened
// again is not used after it.
TEST_F(SqlDatabase, AProcedurePreparedAgainStartsCleanAndSurvivesAReconnection)
{
    MemoryDataSet ds;
    ds.addField("ID_EMPRESA", FieldType::SmallInt);
    ds.addField("ID_CLIENTE", FieldType::Integer);
    ds.addField("CL_NOME", FieldType::String, 60);
    ds.open();
    auto insert = [&](int id) {
        ds.append();
        ds.field(0).setValue(1);
        ds.field(1).setValue(id);
        ds.field(2).setValue(QStringLiteral("Cliente %1").arg(id));
        ds.post();
        StoredProc sp(&conn(), "SP_INSERT_CLIENTE");
        ExecProcWithFields(sp, ds, false);
        EXPECT_EQ(GetProcResult(sp, "ID_CLIENTE", 0).toInt(), id + 1000);
        EXPECT_EQ(GetProcResult(sp, "CL_OBS", "padrão").toString(), "padrão");
        // Left with an input and an output of its own for whoever prepares it next.
        sp.setParam("PCL_OBS", QString("deste procedimento"));
    };
    insert(1);
    insert(2);
    const db::ConnectParams params = conn().params();
    conn().close();
    conn().open(params);
    insert(3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE IN (1001, 1002, 1003)"), 3);
}
