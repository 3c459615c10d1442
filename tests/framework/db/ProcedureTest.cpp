// Stored procedures: parameters read from the system tables, outputs read by name.

#include "framework/db/ProcedureInfo.h"
#include "framework/db/ScriptRunner.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class ProcedureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db::ScriptRunner(conn()).runText(QStringLiteral(R"(
CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), VALOR NUMERIC(18,4));
CREATE SEQUENCE GEN_ITEM;
SET TERM ^ ;
CREATE PROCEDURE SP_INSERT_ITEM (PNOME VARCHAR(40), PVALOR NUMERIC(18,4), PQTD INTEGER)
RETURNS (RID INTEGER, RTOTAL NUMERIC(18,4), RNOME VARCHAR(40))
AS
BEGIN
  RID = NEXT VALUE FOR GEN_ITEM;
  RTOTAL = COALESCE(:PVALOR, 0) * COALESCE(:PQTD, 0);
  RNOME = :PNOME;
  INSERT INTO ITEM (ID, NOME, VALOR) VALUES (:RID, :PNOME, :RTOTAL);
END^
CREATE PROCEDURE sp_Lista_Item (PMINIMO NUMERIC(18,4))
RETURNS (RID INTEGER, RVALOR NUMERIC(18,4))
AS
BEGIN
  FOR SELECT ID, VALOR FROM ITEM WHERE VALOR >= :PMINIMO ORDER BY ID INTO :RID, :RVALOR DO
    SUSPEND;
END^
SET TERM ; ^
)"), QStringLiteral("procedimentos"));
    }
    db::Connection &conn() { return f.connection(); }
    DbFixture f{DbFixture::Schema::Empty};
};

TEST_F(ProcedureTest, ParametersComeFromTheSystemTables)
{
    const db::ProcedureInfo &info = conn().procedureInfo(QStringLiteral("sp_insert_item"));
    EXPECT_EQ(info.name, QStringLiteral("SP_INSERT_ITEM"));
    EXPECT_FALSE(info.selectable);
    ASSERT_EQ(info.inputs.size(), 3);
    ASSERT_EQ(info.outputs.size(), 3);
    EXPECT_EQ(info.inputs[1].name, QStringLiteral("PVALOR"));
    EXPECT_EQ(info.inputs[1].type.type, db::ColumnInfo::Type::Numeric);
    EXPECT_EQ(info.inputs[1].type.scale, 4);
    EXPECT_EQ(info.inputs[0].type.type, db::ColumnInfo::Type::Varchar);
    EXPECT_EQ(info.inputs[0].type.length, 40);
    EXPECT_EQ(info.outputIndex(QStringLiteral("rtotal")), 1);
    EXPECT_EQ(info.inputIndex(QStringLiteral("RTOTAL")), -1);
    EXPECT_TRUE(conn().procedureInfo(QStringLiteral("SP_LISTA_ITEM")).selectable);
    // Read once per connection.
    EXPECT_EQ(&conn().procedureInfo(QStringLiteral("SP_INSERT_ITEM")), &info);
    EXPECT_THROW(conn().procedureInfo(QStringLiteral("SP_NAO_EXISTE")), db::DbError);
}

TEST_F(ProcedureTest, OutputsAreReadByName)
{
    db::ProcedureCall call(conn(), QStringLiteral("SP_INSERT_ITEM"));
    call.set(QStringLiteral("pnome"), QStringLiteral("Caneta 'azul'"));
    call.set(QStringLiteral("PVALOR"), Money::parse(QStringLiteral("1234567890.1234")));
    call.set(QStringLiteral("PQTD"), 3);
    call.execute();
    EXPECT_EQ(call.output(QStringLiteral("RID")).toInt(), 1);
    EXPECT_EQ(call.output(QStringLiteral("rtotal")).toMoney(), Money::parse(QStringLiteral("3703703670.3702")));
    EXPECT_EQ(call.output(QStringLiteral("RNOME")).toString(), QStringLiteral("Caneta 'azul'"));
    EXPECT_THROW(call.output(QStringLiteral("RNADA")), db::DbError);
    EXPECT_THROW(call.set(QStringLiteral("PNADA"), 1), db::DbError);

    // The one-off form, with a null amount treated as zero by the procedure.
    const db::ProcedureResult r = db::callProcedure(conn(), QStringLiteral("SP_INSERT_ITEM"),
                                                    {{QStringLiteral("PNOME"), QStringLiteral("Lápis")},
                                                     {QStringLiteral("PQTD"), 2}});
    EXPECT_EQ(r.value(QStringLiteral("RID")).toInt(), 2);
    EXPECT_TRUE(r.value(QStringLiteral("RTOTAL")).toMoney().isZero());
    EXPECT_EQ(r.names(), (QStringList{QStringLiteral("RID"), QStringLiteral("RTOTAL"), QStringLiteral("RNOME")}));

    // The same outputs through a plain statement with named parameters.
    db::Statement s(conn(), QStringLiteral("EXECUTE PROCEDURE SP_INSERT_ITEM(:NOME, :VALOR, :QTD)"));
    s.bind("NOME", QStringLiteral("Borracha"));
    s.bind("VALOR", Money::parse(QStringLiteral("-0.0001")));
    s.bind("QTD", 1);
    s.execute();
    EXPECT_EQ(s.value(QStringLiteral("RTOTAL")).toMoney(), Money::parse(QStringLiteral("-0.0001")));
    EXPECT_EQ(s.value(QStringLiteral("RID")).toInt(), 3);
}

TEST_F(ProcedureTest, AValueRefusedBeforeTheCallNamesItsInput)
{
    // A text outside code page 1252 given to an input was told as "[parâmetro 1]".
    db::ProcedureCall call(conn(), QStringLiteral("SP_INSERT_ITEM"));
    try {
        call.set(QStringLiteral("PNOME"), QStringLiteral("Caneta \u2192 azul"));
        call.execute();
        ADD_FAILURE() << "not refused";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("[PNOME]"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("parâmetro"))) << e.message().toStdString();
    }
}

TEST_F(ProcedureTest, SelectableProcedureRowByRow)
{
    for (const char *v : {"5", "10.5", "20"})
        db::callProcedure(conn(), QStringLiteral("SP_INSERT_ITEM"),
                          {{QStringLiteral("PVALOR"), Money::parse(QString::fromLatin1(v))}, {QStringLiteral("PQTD"), 1}});

    db::ProcedureCall list(conn(), QStringLiteral("sp_lista_item"));
    list.set(QStringLiteral("PMINIMO"), Money::fromInt(10));
    QList<Money> seen;
    for (list.open(); list.next();)
        seen.append(list.output(QStringLiteral("RVALOR")).toMoney());
    EXPECT_EQ(seen, (QList<Money>{Money::parse(QStringLiteral("10.5")), Money::fromInt(20)}));

    // execute() on a selectable procedure gives its first row.
    list.execute();
    EXPECT_EQ(list.output(QStringLiteral("RID")).toInt(), 2);
    EXPECT_FALSE(conn().inTransaction());
}

} // namespace
