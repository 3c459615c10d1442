// Prepared statements: parameters by name and position, texts, NULL, dates, blobs, and the
// short transaction a statement runs in when none is open.

#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class StatementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conn().executeImmediate(QStringLiteral(
            "CREATE TABLE PESSOA (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), SIGLA CHAR(4),"
            " NASC DATE, HORA TIME, CRIADO TIMESTAMP, ATIVO BOOLEAN, NOTA BLOB SUB_TYPE TEXT,"
            " FOTO BLOB SUB_TYPE BINARY, PESO DOUBLE PRECISION, CODIGO BIGINT)"));
    }
    db::Connection &conn() { return f.connection(); }

    // Counts rows from a second attachment: only committed rows are seen there.
    int64_t committedRows()
    {
        db::Connection other;
        other.open(f.params());
        db::Statement q(other, QStringLiteral("SELECT COUNT(*) FROM PESSOA"));
        q.open();
        q.next();
        return q.value(0).toInt();
    }

    DbFixture f{DbFixture::Schema::Empty};
};

TEST_F(StatementTest, HostileTextIsStoredAsText)
{
    const QString texts[] = {
        QStringLiteral("'); DROP TABLE PESSOA; --"),
        QStringLiteral("O'Brien \"aspas\" ''"),
        QStringLiteral(":NOME ? /* não é comentário */ -- nem isto"),
        QStringLiteral("Ação, Língua, Pão & Cia – 50% ¼"),
        QStringLiteral("   espaços no fim   "),
    };
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID, NOME) VALUES (:ID, :NOME)"));
    db::Statement sel(conn(), QStringLiteral("SELECT NOME FROM PESSOA WHERE ID = :ID AND NOME = :NOME"));
    int id = 0;
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        ins.bind("ID", ++id);
        ins.bind("NOME", t);
        ins.execute();
        sel.bind("id", id);
        sel.bind("nome", t);
        sel.open();
        ASSERT_TRUE(sel.next());
        EXPECT_EQ(sel.value("NOME").toString(), t);
        sel.close();
    }
    db::Statement count(conn(), QStringLiteral("SELECT COUNT(*) FROM PESSOA"));
    count.open();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), id);
}

TEST_F(StatementTest, NamedParametersAreFoundOnlyInCode)
{
    struct Case { const char *sql; QStringList names; int count; };
    const Case cases[] = {
        {"SELECT ID FROM PESSOA WHERE ID = :ID OR CODIGO = :id", {QStringLiteral("ID")}, 2},
        {"SELECT ':X' AS \":Y\" FROM PESSOA \"P:\" WHERE ID = :Z", {QStringLiteral("Z")}, 1},
        {"SELECT ID FROM PESSOA -- :A\n WHERE /* :B */ ID = ? AND NOME = :NOME", {QStringLiteral("NOME")}, 2},
        {"SELECT ID FROM PESSOA WHERE NOME = 'it''s :X' AND ID = :Y", {QStringLiteral("Y")}, 1},
        {"SELECT ID FROM PESSOA WHERE NOME = q'{:X '}' AND ID = :Y", {QStringLiteral("Y")}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        db::Statement s(conn(), QString::fromUtf8(c.sql));
        EXPECT_EQ(s.paramNames(), c.names);
        EXPECT_EQ(s.paramCount(), c.count);
    }
    // A repeated name fills every place it stands.
    conn().executeImmediate(QStringLiteral("INSERT INTO PESSOA (ID, CODIGO) VALUES (7, 7)"));
    db::Statement s(conn(), QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE ID = :n AND CODIGO = :N"));
    s.bind("n", 7);
    s.open();
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.value(0).toInt(), 1);
    s.close();
    try {
        s.bind("NAO_EXISTE", 1);
        FAIL() << "unknown parameter accepted";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.kind(), db::DbError::Kind::Usage);
    }
}

TEST_F(StatementTest, ValuesOfEachTypeRoundTrip)
{
    const QDate nasc(2024, 2, 29);
    const QTime hora(23, 59, 58, 123);
    const QDateTime criado(QDate(1900, 1, 1), QTime(0, 0, 0, 1));
    QByteArray foto;
    for (int i = 0; i < 70000; ++i)
        foto.append(char(i % 256));   // longer than one blob segment, every byte value
    QString nota;
    for (int i = 0; i < 5000; ++i)
        nota += QStringLiteral("Linha %1: ação ç é\n").arg(i);

    db::Statement ins(conn(), QStringLiteral(
        "INSERT INTO PESSOA (ID, NOME, SIGLA, NASC, HORA, CRIADO, ATIVO, NOTA, FOTO, PESO, CODIGO)"
        " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    ins.bind(0, QStringLiteral("Ana"));
    ins.bind(1, QStringLiteral("AB"));
    ins.bind(2, nasc);
    ins.bind(3, hora);
    ins.bind(4, criado);
    ins.bind(5, true);
    ins.bind(6, nota);
    ins.bind(7, foto);
    ins.bind(8, 72.25);
    ins.bind(9, int64_t(9007199254740993LL));   // not representable as a double
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);

    db::Statement sel(conn(), QStringLiteral(
        "SELECT NOME, SIGLA, NASC, HORA, CRIADO, ATIVO, NOTA, FOTO, PESO, CODIGO,"
        " CAST(NASC AS VARCHAR(10)), OCTET_LENGTH(NOTA), CHAR_LENGTH(NOTA) FROM PESSOA"));
    sel.open();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.value(0).toString(), QStringLiteral("Ana"));
    EXPECT_EQ(sel.value(1).toString(), QStringLiteral("AB"));   // CHAR padding removed
    EXPECT_EQ(sel.value(2).toDate(), nasc);
    EXPECT_EQ(sel.value(3).toTime(), hora);
    EXPECT_EQ(sel.value(4).toDateTime().date(), criado.date());
    EXPECT_EQ(sel.value(4).toDateTime().time(), criado.time());
    EXPECT_TRUE(sel.value(5).toBool());
    EXPECT_EQ(sel.value(6).toString(), nota);
    EXPECT_EQ(sel.value(7).toBytes(), foto);
    EXPECT_EQ(sel.value(8).toDouble(), 72.25);
    EXPECT_EQ(sel.value(9).toInt(), 9007199254740993LL);
    EXPECT_EQ(sel.value(10).toString(), QStringLiteral("2024-02-29"));   // the server agrees on the day
    // The database's character set is WIN1252: one byte per character on disk.
    EXPECT_EQ(sel.value(11).toInt(), sel.value(12).toInt());
    EXPECT_FALSE(sel.next());

    const db::ColumnInfo &c = sel.column(1);
    EXPECT_EQ(c.type, db::ColumnInfo::Type::Char);
    EXPECT_EQ(c.length, 4);
    EXPECT_EQ(sel.column(0).type, db::ColumnInfo::Type::Varchar);
    EXPECT_EQ(sel.column(0).length, 60);
    EXPECT_EQ(sel.column(0).relation, QStringLiteral("PESSOA"));
    EXPECT_EQ(sel.column(6).type, db::ColumnInfo::Type::TextBlob);
    EXPECT_EQ(sel.columnIndex(QStringLiteral("criado")), 4);
}

TEST_F(StatementTest, NullsTravelBothWays)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID, NOME, NASC, NOTA, ATIVO) VALUES (?, ?, ?, ?, ?)"));
    ins.bind(0, 1);   // the rest were never bound: NULL
    ins.execute();
    ins.bind(0, 2);
    ins.bind(1, QStringLiteral("x"));
    ins.bind(3, QStringLiteral("nota"));
    ins.execute();
    ins.clearBindings();
    ins.bind(0, 3);
    ins.bind(2, db::Value());
    ins.execute();

    db::Statement sel(conn(), QStringLiteral(
        "SELECT ID, NOME, NASC, NOTA, ATIVO FROM PESSOA WHERE (:NOME IS NULL OR NOME = :NOME) ORDER BY ID"));
    sel.bind("NOME", db::Value());
    sel.open();
    int rows = 0;
    while (sel.next()) {
        ++rows;
        if (sel.value(0).toInt() == 2)
            continue;
        for (int i = 1; i < 5; ++i) {
            EXPECT_TRUE(sel.isNull(i));
            EXPECT_TRUE(sel.value(i).isNull());
        }
        EXPECT_EQ(sel.value(1).toString(), QString());
        EXPECT_EQ(sel.value(2).toDate(), QDate());
    }
    EXPECT_EQ(rows, 3);
    sel.bind("NOME", QStringLiteral("x"));
    sel.open();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.value(0).toInt(), 2);
    EXPECT_EQ(sel.value("NOTA").toString(), QStringLiteral("nota"));
    EXPECT_FALSE(sel.next());
}

TEST_F(StatementTest, ValuesThatDoNotFitAreRefused)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID, NOME, SIGLA) VALUES (?, ?, ?)"));
    ins.bind(0, 1);
    ins.bind(1, QStringLiteral("ok"));
    EXPECT_THROW(ins.bind(0, int64_t(1) << 40), db::DbError);                // INTEGER
    EXPECT_THROW(ins.bind(0, QStringLiteral("doze")), db::DbError);          // not a number
    EXPECT_THROW(ins.bind(1, QString(241, QLatin1Char('x'))), db::DbError);  // beyond the buffer
    // Five characters into CHAR(4): the server refuses it rather than cutting.
    ins.bind(2, QStringLiteral("ABCDE"));
    EXPECT_THROW(ins.execute(), db::DbError);
    // A character that code page 1252 lacks is refused before the server, in Portuguese, never
    // replaced; a place without a name is named by its number.
    ins.bind(2, QStringLiteral("AB"));
    try {
        ins.bind(1, QStringLiteral("日本"));
        ADD_FAILURE() << "a text outside code page 1252 was bound";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.kind(), db::DbError::Kind::Conversion);
        EXPECT_EQ(e.message(), QStringLiteral("O caractere \"日\" do campo [parâmetro 2] não é aceito pelo banco de dados !"));
    }
    EXPECT_EQ(committedRows(), 0);
}

TEST_F(StatementTest, TextsOutsideTheCodePageAreRefusedByNameAndTheServersRefusalReadsInPortuguese)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID, NOME, NOTA) VALUES (:ID, :NOME, :NOTA)"));
    ins.bind("ID", 1);
    const struct { const char *param; QString text; QString message; } cases[] = {
        {"NOME", QStringLiteral("Pão ✓"), QStringLiteral("O caractere \"✓\" do campo [NOME] não é aceito pelo banco de dados !")},
        {"NOTA", QStringLiteral("linha 1\n😀"), QStringLiteral("O caractere \"😀\" do campo [NOTA] não é aceito pelo banco de dados !")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.param);
        try {
            ins.bind(QString::fromLatin1(c.param), c.text);
            ADD_FAILURE() << "bound";
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A text that reaches the engine some other way (a literal of a typed statement) is still
    // told in Portuguese, the engine's words after it.
    db::Statement literal(conn(), QStringLiteral("SELECT CAST(_UTF8 '✓' AS VARCHAR(4) CHARACTER SET WIN1252) FROM RDB$DATABASE"));
    try {
        literal.open();
        literal.next();
        ADD_FAILURE() << "the engine took it";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.kind(), db::DbError::Kind::Conversion);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Um texto tem caracteres que o banco de dados não aceita")))
            << e.message().toStdString();
    }
}

TEST_F(StatementTest, ShortTransactionWhenNoneIsOpen)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID) VALUES (?)"));
    ins.bind(0, 1);
    ins.execute();
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(committedRows(), 1);   // committed at once

    // A failure rolls back the statement's own transaction and leaves none behind.
    ins.bind(0, 1);
    EXPECT_THROW(ins.execute(), db::DbError);
    EXPECT_FALSE(conn().inTransaction());

    // A procedure-like write inside a SELECT's cursor is committed when the cursor ends.
    db::Statement sel(conn(), QStringLiteral("SELECT ID FROM PESSOA"));
    sel.open();
    EXPECT_TRUE(sel.isActive());
    while (sel.next()) {
    }
    EXPECT_FALSE(sel.isActive());
}

TEST_F(StatementTest, RunsInTheOpenTransactionAndOutlivesIt)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO PESSOA (ID) VALUES (?) RETURNING ID * 10"));
    conn().startTransaction();
    ins.bind(0, 1);
    ins.execute();
    EXPECT_EQ(ins.value(0).toInt(), 10);   // RETURNING output
    EXPECT_EQ(committedRows(), 0);         // not committed yet
    conn().rollback();
    EXPECT_EQ(committedRows(), 0);

    conn().startTransaction();
    ins.bind(0, 2);
    ins.execute();   // the same prepared statement, a new transaction
    conn().commit();
    EXPECT_EQ(committedRows(), 1);

    // A cursor open in the transaction is closed when the transaction ends.
    conn().startTransaction();
    db::Statement sel(conn(), QStringLiteral("SELECT ID FROM PESSOA"));
    sel.open();
    conn().commit();
    EXPECT_FALSE(sel.isActive());
    EXPECT_FALSE(sel.next());
}

TEST_F(StatementTest, ErrorsKeepTheSql)
{
    try {
        db::Statement s(conn(), QStringLiteral("SELECT NADA FROM PESSOA"));
        FAIL() << "prepared an unknown column";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.sql(), QStringLiteral("SELECT NADA FROM PESSOA"));
        EXPECT_EQ(e.sqlCode(), -206);
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_FALSE(e.isRetryable());
    }
}

} // namespace
