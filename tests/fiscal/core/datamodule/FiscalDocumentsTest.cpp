// The fiscal documents of the four kinds through their insert procedures, the duplicate
// checks of the imports, the change of a line by its old key, deletion with the detail rows,
// and the refusal of bad input.

#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"
#include "tests/support/EntryDocument.h"

#include <gtest/gtest.h>

namespace {

class FiscalDocuments : public ::testing::Test
{
public:
    // A document of each kind: header, one tax line, and its other detail rows.
    struct Kind
    {
        const char *tipo;        // movement code of the duplicate checks
        const char *header;      // table
        const char *lines;       // tax-line table
        const char *products;    // product-line table
        const char *insertHeader;
        const char *insertLine;
    };

protected:
    void SetUp() override
    {
        db.seedWorld();
        const int regime = db.addRegime("NORMAL");
        db.addBranch(1, 1, regime);
        db.call("SP_INSERT_PRODUTO", {{"PID_EMPRESA", 1}, {"PID_PRODUTO", 7}, {"PPR_NOME", "PRODUTO"}});
    }

    int count(const QString &table, int lancamento)
    {
        return int(db.scalar(QStringLiteral("select count(*) from %1 where id_empresa=1 and id_filial=1 "
                                            "and id_lancamento=:l").arg(table),
                             {{"l", lancamento}})
                       .toInt());
    }

    int insertHeader(const Kind &k, int number)
    {
        if (QString(k.tipo) == "E")
            return testrows::EntryDocument()
                .branch(1)
                .person(2)
                .kind("NF", "1")
                .amount(M("1234.5678"))
                .number(number)
                .issued(QDate(2024, 3, 9))
                .entered(QDate(2024, 3, 10))
                .set("LA_TOT_ICMS", M("148.1481"))
                .post(db.conn());
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_REPRESENTANTE", 2},
                                        {"PLA_SERIE", "1"}, {"PLA_ESPECIE", "NF"},
                                        {"PLA_VALOR_CONTABIL", M("1234.5678")},
                                        {"PLA_NOTA_FISCAL_INICIAL", number}, {"PLA_SAIDA", QDate(2024, 3, 10)}};
        if (QString(k.tipo) == "S")
            in.insert("PLA_TOT_ICMS", M("148.1481"));
        if (QString(k.tipo) == "R" || QString(k.tipo) == "T") {
            in.insert("PLA_TOT_ISS", M("61.7284"));
            // columns the older parameter list lacked
            in.insert("PLA_VALOR_PIS_RET", M("8.02"));
            in.insert("PLA_CHAVE_NFE", "29240312345678000195550010000001231000001234");
        }
        return int(db.call(k.insertHeader, in).value("RID_LANCAMENTO").toInt());
    }

    void insertLine(const Kind &k, int lancamento, const char *cfop, const char *aliquota)
    {
        if (QString(k.tipo) == "E") {
            testrows::EntryDocument(lancamento)
                .branch(1)
                .line(testrows::EntryLine(5, QString::fromLatin1(cfop))
                          .base(M("1234.5678"))
                          .rate(M(aliquota))
                          .tax(M("148.1481"))
                          .amount(M("1234.5678")))
                .postLines(db.conn());
            return;
        }
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_LANCAMENTO", lancamento},
                                        {"PID_IMPOSTO", 5}, {"PIT_VALOR_BASE", M("1234.5678")},
                                        {"PIT_ALIQUOTA", M(aliquota)}, {"PIT_VALOR_IMPOSTO", M("148.1481")},
                                        {"PIT_VALOR_CONTABIL", M("1234.5678")}};
        if (QString(k.tipo) == "S")
            in.insert("PID_CODIGO_FISCAL", cfop);
        db.call(k.insertLine, in);
    }

    FiscalTestDb db;
};

const FiscalDocuments::Kind kKinds[] = {
    {"E", "lancamento_entrada", "item_lancamento_entrada", "item_entrada", "SP_INSERT_LANCAMENTO_ENTRADA",
     "SP_INSERT_ITEM_ENTRADA"},
    {"S", "lancamento_saida", "item_lancamento_saida", "item_saida", "SP_INSERT_LANCAMENTO_SAIDA",
     "SP_INSERT_ITEM_SAIDA"},
    {"R", "lancamento_servico", "item_lancamento_servico", "item_servico", "SP_INSERT_LANCAMENTO_SERVICO",
     "SP_INSERT_ITEM_SERVICO"},
    {"T", "lancamento_servico_ent", "item_lancamento_servico_ent", "item_servico_ent",
     "SP_INSERT_LANCAMENTO_SERVICO_EN", "SP_INSERT_ITEM_SERVICO_EN"},
};

} // namespace

TEST_F(FiscalDocuments, EachKindIsWrittenFoundChangedByOldKeyAndDeletedWithItsLines)
{
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.header);
        const bool withCfop = QString(k.tipo) == "E" || QString(k.tipo) == "S";
        // The header procedure gives the next number; a second document gets another one.
        const int first = insertHeader(k, 100);
        const int second = insertHeader(k, 101);
        EXPECT_GT(first, 0);
        EXPECT_NE(first, second);
        insertLine(k, first, withCfop ? "1.102" : nullptr, "12");
        if (withCfop)   // same tax and CFOP at another rate: a second row with its own key
            insertLine(k, first, "1.102", "7");
        db.exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_produto, it_valor) "
                               "values (1, 1, %2, 7, 10)").arg(k.products).arg(first));
        if (QString(k.tipo) == "E")
            EXPECT_GT(db.call("SP_INSERT_PARCELA_IMOBILIZADO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                                {"PID_LANCAMENTO", first},
                                                                {"PPI_VENCIMENTO", QDate(2024, 4, 1)},
                                                                {"PPI_VALOR", M("3.0864")}})
                          .value("RID_PARCELA")
                          .toInt(),
                      0);
        if (QString(k.tipo) == "R") {
            db.exec(QStringLiteral("insert into parcela_servico (id_empresa, id_filial, id_lancamento, "
                                   "pr_pagamento, pr_valor) values (1, 1, %1, '2024-03-20', 61.7284)").arg(first));
            auto paid = [&](const QDate &from, const QDate &to) {
                return db.call("SP_LOCATE_PAGAMENTO_SERVICO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                               {"PDT_INICIAL", from}, {"PDT_FINAL", to}})
                    .value("RVALOR")
                    .toMoney();
            };
            EXPECT_EQ(paid(QDate(2024, 3, 20), QDate(2024, 3, 31)), M("61.7284"));
            EXPECT_EQ(paid(QDate(2024, 3, 1), QDate(2024, 3, 19)), Money());
        }

        // The imports' duplicate check finds the document by person, series and number in
        // the month, with its totals; outside the month it finds none.
        const db::ProcedureResult found =
            db.call("SP_LOCATE_LANCAMENTO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_REPRESENTANTE", 2},
                                             {"PLA_SERIE", "1"}, {"PLA_NOTA_FISCAL_INICIAL", 100},
                                             {"PLA_NOTA_FISCAL_FINAL", 100}, {"PTIPO", k.tipo},
                                             {"PLA_IMPORTACAO", "N"}, {"PLA_PRIMEIRO_DIA", QDate(2024, 3, 1)},
                                             {"PLA_ULTIMO_DIA", QDate(2024, 3, 31)}});
        EXPECT_EQ(found.value("RID_LANCAMENTO").toInt(), first);
        EXPECT_EQ(found.value("RLA_VALOR_CONTABIL").toMoney(), M("1234.5678"));
        EXPECT_EQ(withCfop ? found.value("RLA_TOT_ICMS").toMoney() : found.value("RLA_TOT_ISS").toMoney(),
                  withCfop ? M("148.1481") : M("61.7284"));
        EXPECT_EQ(db.call("SP_LOCATE_LANCAMENTO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_REPRESENTANTE", 2},
                                                   {"PLA_SERIE", "1"}, {"PLA_NOTA_FISCAL_INICIAL", 100},
                                                   {"PLA_NOTA_FISCAL_FINAL", 100}, {"PTIPO", k.tipo},
                                                   {"PLA_PRIMEIRO_DIA", QDate(2024, 4, 1)},
                                                   {"PLA_ULTIMO_DIA", QDate(2024, 4, 30)}})
                      .value("RID_LANCAMENTO")
                      .toInt(),
                  0);

        auto locateItem = [&](const char *cfop, const char *rate) {
            return db.call("SP_LOCATE_ITEM_LANCAMENTO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                         {"PID_LANCAMENTO", first}, {"PID_CODIGO_FISCAL", cfop},
                                                         {"PID_IMPOSTO", 5}, {"PIT_ALIQUOTA", M(rate)},
                                                         {"PTIPO", k.tipo}})
                .value("RESULT")
                .toInt();
        };
        EXPECT_EQ(locateItem("1.102", "12"), 1);
        EXPECT_EQ(locateItem("1.102", "18"), 0);
        EXPECT_EQ(db.call("SP_LOCATE_ITEM_LANCAMENTO_ECF", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                            {"PID_LANCAMENTO", first},
                                                            {"PID_CODIGO_FISCAL", "1.102"}, {"PID_IMPOSTO", 5},
                                                            {"PTIPO", k.tipo}})
                      .value("RESULT")
                      .toInt(),
                  withCfop ? 2 : 1);

        // A line found by its old key takes a new rate (and CFOP).
        QString update = QStringLiteral("update %1 set it_aliquota=:it_aliquota").arg(k.lines);
        if (withCfop)
            update += QStringLiteral(", id_codigo_fiscal=:id_codigo_fiscal");
        update += QStringLiteral(" where id_empresa=:old_id_empresa and id_filial=:old_id_filial and "
                                 "id_lancamento=:old_id_lancamento and id_imposto=:old_id_imposto and "
                                 "it_aliquota=:old_it_aliquota");
        if (withCfop)
            update += QStringLiteral(" and id_codigo_fiscal=:old_id_codigo_fiscal");
        db::Statement u(db.conn(), update);
        u.bind("it_aliquota", M("18"));
        u.bind("old_id_empresa", 1);
        u.bind("old_id_filial", 1);
        u.bind("old_id_lancamento", first);
        u.bind("old_id_imposto", 5);
        u.bind("old_it_aliquota", M("12"));
        if (withCfop) {
            u.bind("id_codigo_fiscal", "2.102");
            u.bind("old_id_codigo_fiscal", "1.102");
        }
        u.execute();
        EXPECT_EQ(u.rowsAffected(), 1);
        EXPECT_EQ(locateItem(withCfop ? "2.102" : "1.102", "18"), 1);
        EXPECT_EQ(locateItem("1.102", "12"), 0);

        // Deleting the header takes its lines, products, instalments and payments with it.
        db.exec(QStringLiteral("delete from %1 where id_empresa=1 and id_filial=1 and id_lancamento=%2")
                    .arg(k.header)
                    .arg(first));
        EXPECT_EQ(count(k.lines, first), 0);
        EXPECT_EQ(count(k.products, first), 0);
        EXPECT_EQ(count("parcela_imobilizado", first), 0);
        EXPECT_EQ(count("parcela_servico", first), 0);
        EXPECT_EQ(count(k.header, second), 1);
    }
}

TEST_F(FiscalDocuments, ServicesHeaderKeepsTheColumnsTheOlderListLacked)
{
    const int id = insertHeader(kKinds[2], 300);
    EXPECT_EQ(db.scalar("select la_valor_pis_ret from lancamento_servico where id_lancamento=:l", {{"l", id}})
                  .toMoney(),
              M("8.02"));
    EXPECT_EQ(db.scalar("select la_chave_nfe from lancamento_servico where id_lancamento=:l", {{"l", id}}).toString(),
              "29240312345678000195550010000001231000001234");
    // A caller of the older list (no PIT_VALOR_CONTABIL) still writes a service line.
    db.call("SP_INSERT_ITEM_SERVICO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_LANCAMENTO", id},
                                       {"PID_IMPOSTO", 12}, {"PIT_VALOR_BASE", M("10")}});
    EXPECT_EQ(db.scalar("select it_valor_contabil from item_lancamento_servico where id_lancamento=:l",
                        {{"l", id}})
                  .toMoney(),
              Money());
}

TEST_F(FiscalDocuments, BadReferencesAreRefusedWithAClearMessage)
{
    const int id = insertHeader(kKinds[0], 1);
    const struct { const char *what; int document; int tax; const char *cfop; const char *message; } cases[] = {
        {"tax", id, 999, "1.102", "Imposto [999] não cadastrado"},
        {"cfop", id, 5, "9.999", "Código Fiscal [9.999] não cadastrado"},
        {"document", 999999, 5, "1.102", "Lançamento [999999] não encontrado"},
    };
    for (const auto &c : cases) {
        try {
            testrows::EntryDocument(c.document)
                .branch(1)
                .line(testrows::EntryLine(c.tax, QString::fromLatin1(c.cfop)).base(M("1")))
                .postLines(db.conn());
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const db::DbError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
    try {
        db.call("SP_INSERT_LANCAMENTO_SAIDA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_REPRESENTANTE", 999},
                                               {"PLA_SAIDA", QDate(2024, 3, 1)}});
        ADD_FAILURE() << "a person that does not exist was accepted";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("Pessoa [999] não cadastrada"))) << e.message().toStdString();
    }
    // The same holds for a statement that bypasses the procedures.
    EXPECT_THROW(testrows::EntryDocument(id).branch(1).line(testrows::EntryLine(999, "1.102").rate(0)).insertLines(db.conn()),
                 db::DbError);
    EXPECT_EQ(count("item_lancamento_entrada", id), 0);
}

TEST_F(FiscalDocuments, AmountsBeyondTheMoneyRangeAreRefusedNeverWrapped)
{
    const int id = insertHeader(kKinds[1], 1);
    // A value past the 64-bit range never reaches the database.
    EXPECT_THROW(db.call("SP_INSERT_ITEM_SAIDA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_LANCAMENTO", id},
                                                  {"PID_IMPOSTO", 5}, {"PID_CODIGO_FISCAL", "5.102"},
                                                  {"PIT_VALOR_BASE", db::Decimal{922337203685477581LL, 3}}}),
                 db::DbError);
    // Two documents inside the range whose month total is not: the totals refuse it, and
    // the month keeps no partial totals.
    const int other = insertHeader(kKinds[1], 2);
    for (int doc : {id, other})
        db.call("SP_INSERT_ITEM_SAIDA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_LANCAMENTO", doc},
                                         {"PID_IMPOSTO", 5}, {"PID_CODIGO_FISCAL", "5.102"},
                                         {"PIT_VALOR_BASE", M("900000000000000")}});
    db.conn().startTransaction();
    EXPECT_THROW(db.call("SP_CALCULA_APURACAO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                 {"PDT_INICIAL", QDate(2024, 3, 1)}, {"PDT_FINAL", QDate(2024, 3, 31)},
                                                 {"PSERVICO1", "S"}}),
                 db::DbError);
    db.conn().rollback();
    EXPECT_EQ(db.scalar("select count(*) from apuracao_detalhe").toInt(), 0);
}
