// The database's refusals an import meets, told in Portuguese naming what was wrong: a document
// booked twice, a CFOP not registered, a check, a blank column, a value too wide, a procedure's
// own refusal, and another user's hold on the month.

#include "fiscal/common/ImportDbErrorText.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"
#include "tests/support/EntryDocument.h"

#include <gtest/gtest.h>

namespace {

QString refusal(db::Connection &c, const char *sql)
{
    try {
        db::Statement q(c, QString::fromUtf8(sql));
        q.execute();
    } catch (const db::DbError &e) {
        return ImportDbErrorText(e);
    }
    return QStringLiteral("accepted");
}

} // namespace

TEST(ImportDbErrorText, EveryRefusalInOurWords)
{
    DbFixture f;
    db::Connection &c = f.connection();
    c.startTransaction();
    db::Statement(c, QStringLiteral("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA')")).execute();
    db::Statement(c, QStringLiteral("insert into representante (id_empresa, id_representante, id_municipio, re_razao_social) "
                                    "values (1, 1, 27400, 'PESSOA')")).execute();
    testrows::EntryDocument(1).person(1).entered(QDate(2024, 3, 1)).insert(c);
    const struct { const char *name, *sql, *text; } cases[] = {
        {"document twice", "insert into lancamento_entrada (id_empresa, id_filial, id_lancamento, id_representante, "
                           "la_entrada) values (1, 1, 1, 1, '2024-03-01')", "documento já importado"},
        {"CFOP not registered", "insert into item_lancamento_entrada (id_empresa, id_filial, id_lancamento, id_imposto, "
                                "id_codigo_fiscal, it_aliquota) values (1, 1, 1, 5, '1.999', 0)",
         "Código Fiscal [1.999] não cadastrado"},
        {"a check", "update lancamento_entrada set la_tipo = '7'", "valor não permitido em documento de entrada"},
        {"a blank column", "update lancamento_entrada set la_entrada = null", "campo Entrada em branco ou inválido"},
        {"too wide", "update lancamento_entrada set la_especie = 'ABCDE'", "valor maior do que o campo comporta"},
        {"the procedure's own", "execute procedure sp_insert_item_entrada(1, 1, 999, '1.102', 5, 0, 0, 0, 0, 0, '', 0, 0, "
                                "0, 0, 0, 0)", "Lançamento [999] não encontrado na filial [1] !"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(refusal(c, k.sql), QString::fromUtf8(k.text));
    }
    c.rollback();
    EXPECT_EQ(ImportDbErrorText(db::DbError(db::DbError::Kind::LockConflict, QStringLiteral("lock conflict on no wait"))),
              QStringLiteral("O mês está sendo alterado por outro usuário; tente de novo."));
    EXPECT_EQ(ImportDbErrorText(db::DbError(db::DbError::Kind::General, QStringLiteral("internal gds software consistency check"))),
              QStringLiteral("o banco de dados recusou a gravação (código 0)"));
}
