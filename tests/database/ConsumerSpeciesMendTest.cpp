// The mend of the consumer's NF-e booked under the typed consumer note's species: imported NFC-e
// (model 65 in the access key) take "CFe", documents typed or of another model keep theirs.

#include "framework/db/ProcedureInfo.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// A 44-digit access key of a Bahia issuer, March 2024, of the model given.
QString Key(const char *model, int number)
{
    return QStringLiteral("29240312345678000195") + QString::fromLatin1(model) + QStringLiteral("001")
           + QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0')) + QStringLiteral("1123456789");
}

class ConsumerSpeciesMend : public DbTest
{
protected:
    void exec(const QString &sql) { conn().executeImmediate(sql); }
    void document(const char *table, int id, const char *especie, const QString &key)
    {
        const QString name = QString::fromLatin1(table);
        db::Statement q(conn(), QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_representante, "
                                               "%2, la_especie, la_chave_nfe) values (1, 1, :id, 1, :data, :especie, :chave)")
                                    .arg(name, name.endsWith(QLatin1String("saida")) ? QStringLiteral("la_saida")
                                                                                    : QStringLiteral("la_entrada")));
        q.bind(QStringLiteral("data"), QDate(2024, 3, 5));
        q.bind(QStringLiteral("id"), id);
        q.bind(QStringLiteral("especie"), QString::fromLatin1(especie));
        q.bind(QStringLiteral("chave"), db::Value::textOrNull(key));
        q.execute();
    }
    QString especie(const char *table, int id)
    {
        db::Statement q(conn(), QStringLiteral("select la_especie from %1 where id_lancamento = :id")
                                    .arg(QString::fromLatin1(table)));
        q.bind(QStringLiteral("id"), id);
        q.open();
        return q.next() ? q.value(0).toString().trimmed() : QStringLiteral("(none)");
    }
    void SetUp() override
    {
        DbTest::SetUp();
        exec(QStringLiteral("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA')"));
        db::callProcedure(conn(), "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                       {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PFL_NOME", "MATRIZ"},
                                                       {"PFL_MATRIZ", "S"}});
        db::callProcedure(conn(), "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 1}, {"PMU_DESCRICAO", "ARACAJU"}, {"PID_UF", "SE"}});
        db::callProcedure(conn(), "SP_INSERT_REPRESENTANTE",
                          {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 1}, {"PID_MUNICIPIO", 1},
                           {"PRE_RAZAO_SOCIAL", "CONSUMIDOR"}, {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "N"}});
    }
};

} // namespace

TEST_F(ConsumerSpeciesMend, ImportedConsumerNfeTakesItsSpeciesAndNothingElseChanges)
{
    const struct
    {
        const char *table;
        int id;
        const char *especie, *model, *after;
    } cases[] = {
        {"lancamento_saida", 1, "NFC", "65", "CFe"},   // imported NFC-e of a sale
        {"lancamento_entrada", 2, "NFC", "65", "CFe"}, // and of a purchase
        {"lancamento_saida", 3, "NFC", nullptr, "NFC"}, // a consumer note typed by hand: no key
        {"lancamento_saida", 4, "NFC", "55", "NFC"},   // a key of another model
        {"lancamento_saida", 5, "NFE", "55", "NFE"},
        {"lancamento_saida", 6, "CFe", "65", "CFe"},   // already right
        {"lancamento_entrada", 7, "NF", nullptr, "NF"},
    };
    for (const auto &c : cases)
        document(c.table, c.id, c.especie, c.model ? Key(c.model, c.id) : QString());
    ASSERT_EQ(Key("65", 1).size(), 44);
    ASSERT_EQ(Key("65", 1).mid(20, 2), QStringLiteral("65"));

    // Applied on an upgrade, and once more (a script taken up again after a cut): the same rows.
    for (int run = 0; run < 2; ++run) {
        db::ScriptRunner(conn()).runFile(DbFixture::scriptsDir() + QStringLiteral("/0110_consumer_nfe_species.sql"));
        for (const auto &c : cases)
            EXPECT_EQ(especie(c.table, c.id), QString::fromLatin1(c.after)) << c.table << " " << c.id << " run " << run;
    }
}
