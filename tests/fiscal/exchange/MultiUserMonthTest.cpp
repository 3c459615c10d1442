// Three users on one month through a Firebird server (a private one on 127.0.0.1,
// tools/fbserver.sh): two import NF-e of March while a third assesses January to March, round
// after round, each a process of its own (month_worker). A user reported 6 % of the imports and
// 31 % of the assessments refused with "deadlock; update conflicts with concurrent update"
// (the month's status row), in English and with no second try. Every run now ends done after
// bounded waits, the month's totals hold every document imported, and a give-up forced by a
// row held too long reads in Portuguese.

#include "framework/db/ConflictRetry.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PrivateServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr int kRounds = 20;

class MultiUserMonth : public PrivateServerTest
{
protected:
    static QString database() { return server().database(QStringLiteral("mes.fdb")); }
    static db::ConnectParams params() { return server().params(QStringLiteral("mes.fdb")); }

    // The schema, company 1 with its head office (the branch the NF-e name as recipient) under
    // the sample regime with its formulas, the places and CFOPs the invoices name.
    static void createDatabase(db::Connection &c)
    {
        // Made embedded from the test schema (quicker than the scripts over the network), then
        // handed to the server.
        {
            DbFixture made;
            seed(made.connection());
            const QString path = made.databasePath();
            made.connection().close();
            ASSERT_TRUE(QFile::copy(path, server().filePath(QStringLiteral("mes.fdb"))));
        }
        c.open(params());
    }
    static void seed(db::Connection &c)
    {
        db::TransactionScope tr(c);
        c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA DE TESTE LTDA')");
        // Salvador, São Paulo and CFOP 1.102 are among a new database's reference rows.
        db::Statement regime(c, "select id_regime from regime_tributario where re_descricao = 'Regime Normal (modelo)'");
        regime.open();
        ASSERT_TRUE(regime.next());
        const int id = int(regime.value(0).toInt());
        regime.close();
        db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                  {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", id},
                                                  {"PID_MUNICIPIO", 27400}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
        c.executeImmediate("update filial set fl_cgc = '12345678000195' where id_filial = 1");
        tr.commit();
    }

    // A worker started on the server; the password through the environment only.
    static std::unique_ptr<QProcess> start(const QStringList &arguments, qint64 startAt = 0)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VT_WORKER_PASSWORD"), server().password());
        env.insert(QStringLiteral("VT_WORKER_START_AT"), QString::number(startAt));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/month_worker"), arguments);
        return p;
    }
    static QStringList linesOf(QProcess &p)
    {
        EXPECT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0);
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static db::Value scalar(db::Connection &c, const QString &sql)
    {
        db::TransactionScope tr(c);
        db::Statement q(c, sql);
        q.open();
        return q.next() ? q.value(0) : db::Value();
    }
};

} // namespace

TEST_F(MultiUserMonth, TwoImportsAndAnAssessmentOfOneMonthAllEndDone)
{
    db::Connection c;
    createDatabase(c);

    // The three begin their rounds together, once every process is up.
    const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 1500;
    auto first = start({QStringLiteral("import"), database(), QString::number(kRounds), QStringLiteral("1000")}, startAt);
    auto second = start({QStringLiteral("import"), database(), QString::number(kRounds), QStringLiteral("5000")}, startAt);
    auto assess = start({QStringLiteral("assess"), database(), QString::number(kRounds)}, startAt);
    const QStringList outputs[] = {linesOf(*first), linesOf(*second), linesOf(*assess)};
    const char *names[] = {"first import", "second import", "assessment"};
    static const QRegularExpression done(QStringLiteral("^round (\\d+) done waits=(\\d+) waited_ms=(\\d+) ms=(\\d+)$"));
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(names[w]);
        ASSERT_EQ(outputs[w].size(), kRounds) << outputs[w].join(QLatin1Char('|')).toStdString();
        int waits = 0, mostWaits = 0;
        qint64 longestWait = 0, longestRound = 0, all = 0;
        for (const QString &line : outputs[w]) {
            const auto m = done.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            waits += m.captured(2).toInt();
            mostWaits = std::max(mostWaits, m.captured(2).toInt());
            longestWait = std::max(longestWait, m.captured(3).toLongLong());
            longestRound = std::max(longestRound, m.captured(4).toLongLong());
            all += m.captured(4).toLongLong();
        }
        // Bounded: no round's pauses came anywhere near the policy's minute (counted in the
        // policy's pauses, not on the clock, which a loaded machine stretches).
        EXPECT_LT(mostWaits * db::RetryPolicy().pauseMs, 30000);
        std::printf("%s: %d rounds done, %d waits, longest wait %lld ms, longest round %lld ms, all %lld ms\n",
                    names[w], kRounds, waits, static_cast<long long>(longestWait),
                    static_cast<long long>(longestRound), static_cast<long long>(all));
    }

    // Every invoice booked once; one more assessment alone, and March's totals hold them all.
    EXPECT_EQ(scalar(c, "select count(*) from lancamento_entrada").toInt(), 2 * kRounds * 4);
    auto last = start({QStringLiteral("assess"), database(), QStringLiteral("1")});
    const QStringList lastLines = linesOf(*last);
    ASSERT_EQ(lastLines.size(), 1);
    EXPECT_TRUE(done.match(lastLines.first()).hasMatch()) << lastLines.first().toStdString();
    EXPECT_EQ(scalar(c, "select st_apurado from situacao_apuracao where st_exercicio = '2024-03-01'").toString(),
              QStringLiteral("2"));
    EXPECT_EQ(scalar(c, "select count(*) from situacao_apuracao_pendente").toInt(), 0);
    const Money booked = scalar(c, "select sum(it_valor_imposto) from item_lancamento_entrada i "
                                   "join imposto t on t.id_imposto = i.id_imposto where t.im_tipo = '02'").toMoney();
    const Money totalled = scalar(c, "select sum(ad_imposto) from apuracao_detalhe d join imposto t on t.id_imposto = d.id_imposto "
                                     "where d.ad_exercicio = '2024-03-01' and d.ad_movimento = 'E' and t.im_tipo = '02'")
                               .toMoney();
    EXPECT_GT(booked, Money());
    EXPECT_EQ(totalled, booked);

    // Forced: another user holds a row longer than the run tries (3 attempts of a 1 s lock
    // timeout): the import (the supplier's person, renamed by the invoice) and the assessment
    // (March's period statuses) give up in Portuguese and leave nothing half done.
    const struct
    {
        const char *name;
        const char *held;
        QStringList arguments;
        QString refusal;
    } forced[] = {
        {"import", "update representante set re_razao_social = re_razao_social where re_cgc = '11222333000181'",
         {QStringLiteral("import"), database(), QStringLiteral("1"), QStringLiteral("9000"), QStringLiteral("3"),
          QStringLiteral("1")},
         QStringLiteral("round 1 refused Arquivo nfe_9000.xml: O mês está sendo alterado por outro usuário; tente de novo.")},
        {"assessment", "update situacao_imposto set st_apurado = st_apurado where st_exercicio = '2024-03-01'",
         {QStringLiteral("assess"), database(), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("3"),
          QStringLiteral("1")},
         QStringLiteral("round 1 refused O mês está sendo alterado por outro usuário; tente de novo.")},
    };
    for (const auto &f : forced) {
        SCOPED_TRACE(f.name);
        db::Connection holder;
        holder.open(params());
        holder.startTransaction();
        holder.executeImmediate(QString::fromLatin1(f.held));
        QElapsedTimer forcedClock;
        forcedClock.start();
        auto refused = start(f.arguments);
        const QStringList refusedLines = linesOf(*refused);
        const qint64 ms = forcedClock.elapsed();
        holder.rollback();
        ASSERT_EQ(refusedLines.size(), 1);
        EXPECT_EQ(refusedLines.first(), f.refusal);
        EXPECT_EQ(scalar(c, "select count(*) from lancamento_entrada").toInt(), 2 * kRounds * 4);
        std::printf("forced give-up of the %s after %lld ms\n", f.name, static_cast<long long>(ms));
    }
}
