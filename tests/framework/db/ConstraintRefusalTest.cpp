// A row the database refuses by a constraint is told in Portuguese, naming its fields by their
// captions (their column names where none is known) and the rule they broke, over the embedded
// engine and over a server (a private one on 127.0.0.1, tools/fbserver.sh) alike: the engine's
// English names only the constraint ("INTEG_12").

#include "framework/db/ConstraintRefusal.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PrivateServer.h"

#include <QHash>
#include <gtest/gtest.h>
#include <memory>

namespace {

enum class Backend { Embedded, Server };

class ConstraintRefusalTest : public ::testing::TestWithParam<Backend>
{
protected:
    static void SetUpTestSuite() { s_server = new PrivateServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (GetParam() == Backend::Embedded) {
            m_fixture = std::make_unique<DbFixture>(DbFixture::Schema::Empty);
            m_conn = &m_fixture->connection();
        } else {
            if (!s_server->started())
                GTEST_SKIP() << "the private Firebird server did not start: " << s_server->startOutput().toStdString();
            m_server.create(s_server->params(QStringLiteral("recusas_%1.fdb").arg(++s_databases)));
            m_conn = &m_server;
        }
        for (const char *sql : {
                 "CREATE TABLE GRUPO (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20), ABREV VARCHAR(5),"
                 " CONSTRAINT UQ_GRUPO_NOME UNIQUE (NOME))",
                 "CREATE UNIQUE INDEX IX_GRUPO_ABREV ON GRUPO (ABREV)",
                 "CREATE TABLE PRODUTO (ID INTEGER NOT NULL, LOJA INTEGER NOT NULL, ID_GRUPO INTEGER,"
                 " VALOR NUMERIC(18,4), DESCONTO NUMERIC(18,4),"
                 " CONSTRAINT PK_PRODUTO PRIMARY KEY (ID, LOJA),"
                 " CONSTRAINT FK_PRODUTO_GRUPO FOREIGN KEY (ID_GRUPO) REFERENCES GRUPO (ID),"
                 " CONSTRAINT CK_PRODUTO_VALOR CHECK (VALOR >= 0),"
                 " CONSTRAINT CK_PRODUTO_DESCONTO CHECK (DESCONTO <= VALOR))",
                 "INSERT INTO GRUPO VALUES (1, 'Bebidas', 'BEB')",
                 "INSERT INTO PRODUTO VALUES (1, 1, 1, 10, 0)",
             })
            m_conn->executeImmediate(QString::fromLatin1(sql));
    }

    db::Connection &conn() { return *m_conn; }

    static inline PrivateServer *s_server = nullptr;
    static inline int s_databases = 0;
    std::unique_ptr<DbFixture> m_fixture;
    db::Connection m_server;
    db::Connection *m_conn = nullptr;
};

TEST_P(ConstraintRefusalTest, EachKindOfConstraintIsToldWithItsFieldsAndRule)
{
    // The captions a screen gives its fields; ABREV has none.
    const QHash<QString, QString> captions{
        {QStringLiteral("GRUPO.NOME"), QStringLiteral("Nome do Grupo")},
        {QStringLiteral("PRODUTO.ID"), QStringLiteral("Código")},
        {QStringLiteral("PRODUTO.LOJA"), QStringLiteral("Loja")},
        {QStringLiteral("PRODUTO.ID_GRUPO"), QStringLiteral("Grupo")},
        {QStringLiteral("PRODUTO.VALOR"), QStringLiteral("Valor")},
        {QStringLiteral("PRODUTO.DESCONTO"), QStringLiteral("Desconto")},
    };
    const db::ColumnLabel label = [&](const QString &table, const QString &column) {
        return captions.value(table + QLatin1Char('.') + column);
    };
    using Kind = db::ConstraintRefusal::Kind;
    const struct
    {
        const char *sql;
        Kind kind;
        const char *told;
    } cases[] = {
        {"INSERT INTO GRUPO VALUES (2, 'Bebidas', 'X')", Kind::Unique,
         "O campo [Nome do Grupo] tem um valor ('Bebidas') que já existe em outro registro: esse valor não pode se repetir."},
        {"INSERT INTO GRUPO VALUES (2, 'Frios', 'BEB')", Kind::Unique,
         "O campo [ABREV] tem um valor ('BEB') que já existe em outro registro: esse valor não pode se repetir."},
        {"INSERT INTO PRODUTO VALUES (1, 1, 1, 5, 0)", Kind::Unique,
         "Os campos [Código, Loja] têm valores (1, 1) que já existem em outro registro: essa combinação não pode se repetir."},
        {"INSERT INTO PRODUTO VALUES (2, 1, 9, 5, 0)", Kind::ReferenceMissing,
         "O campo [Grupo] tem um valor (9) que não está cadastrado em GRUPO: só aceita valores cadastrados."},
        {"DELETE FROM GRUPO WHERE ID = 1", Kind::ReferenceInUse,
         "O registro (1) é usado no campo [Grupo] de PRODUTO: não pode ser excluído nem ter o seu código alterado "
         "enquanto for usado."},
        {"INSERT INTO PRODUTO VALUES (2, 1, 1, -1, -2)", Kind::Check,
         "O campo [Valor] tem um valor que o banco de dados não aceita: a regra pede VALOR >= 0."},
        {"UPDATE PRODUTO SET DESCONTO = 20", Kind::Check,
         "Os campos [Desconto, Valor] têm valores que o banco de dados não aceita: a regra pede DESCONTO <= VALOR."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        conn().startTransaction();
        bool refused = false;
        try {
            conn().executeImmediate(QString::fromUtf8(c.sql));
        } catch (const db::DbError &e) {
            refused = true;
            conn().rollback();
            // Read after the rollback, as a save reads it.
            const db::ConstraintRefusal r = db::ReadConstraintRefusal(e, &conn());
            EXPECT_EQ(r.kind, c.kind) << e.message().toStdString();
            EXPECT_EQ(db::ConstraintRefusalText(r, label).toStdString(), c.told) << e.message().toStdString();
        }
        ASSERT_TRUE(refused);
    }
}

TEST_P(ConstraintRefusalTest, OtherErrorsAreNoConstraintsRefusal)
{
    conn().executeImmediate(QStringLiteral("CREATE EXCEPTION E_TESTE 'recusado'"));
    for (const char *sql : {"INSERT INTO GRUPO (ID, NOME) VALUES (NULL, 'x')", "SELECT X FROM NADA",
                            "EXECUTE BLOCK AS BEGIN EXCEPTION E_TESTE; END"}) {
        SCOPED_TRACE(sql);
        try {
            conn().executeImmediate(QString::fromLatin1(sql));
            ADD_FAILURE() << "not refused";
        } catch (const db::DbError &e) {
            const db::ConstraintRefusal r = db::ReadConstraintRefusal(e, &conn());
            EXPECT_EQ(r.kind, db::ConstraintRefusal::Kind::None);
            EXPECT_TRUE(db::ConstraintRefusalText(r).isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConstraintRefusalTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend> &i) {
                             return std::string(i.param == Backend::Embedded ? "Embedded" : "Server");
                         });

} // namespace
