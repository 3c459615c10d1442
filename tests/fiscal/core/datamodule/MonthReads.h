#pragma once
// MonthReadsDb: a busy month of documents and Firebird's own record counters around a piece of
// work. Two months (March and April 2024) of two branches of company 1: per branch and month
// purchases, sales (a quarter of them from a printer, "ECF"), services issued and taken, three
// tax lines each, for 50 persons in five municipalities; branch 1 keeps a year, March's
// documents again in May to December, so that a plan reading every month of the branch shows
// (with two months it read barely twice the month). The counters are the attachment's
// (MON$TABLE_STATS), sequential and indexed reads of the database's own tables, taken before
// and after; a statement that reads far more than the month holds (once per person, once per
// document, the other branch) shows, though it gives the same rows.

#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace monthreads {

// Per branch and month: purchases, sales, services issued, services taken; three tax lines each.
constexpr int kPurchases = 200, kSales = 200, kServices = 100, kServicesTaken = 100;
constexpr int kPersons = 50;
const QDate kMonth(2024, 3, 1);

// A document kind and the tables that hold it.
struct Kind
{
    char code;            // E purchases, S sales, V services issued, T services taken
    const char *header;   // LANCAMENTO_...
    const char *lines;    // ITEM_LANCAMENTO_...
    const char *date;     // the booking date's column
};
const Kind kKinds[] = {{'E', "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", "LA_ENTRADA"},
                       {'S', "LANCAMENTO_SAIDA", "ITEM_LANCAMENTO_SAIDA", "LA_SAIDA"},
                       {'V', "LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO", "LA_SAIDA"},
                       {'T', "LANCAMENTO_SERVICO_ENT", "ITEM_LANCAMENTO_SERVICO_ENT", "LA_SAIDA"}};

// Reads allowed per record held: a list reads each document and line a few times (the lines
// once more for a document's totals, a reference row by key per line); a plan that reads the
// month once per person or once per document reads tens of times more.
constexpr int kListReadsPerRecord = 6;

// Records read: every table's, and the documents' and lines' tables' alone.
struct Reads
{
    qint64 all = 0;
    qint64 documents = 0;
    QMap<QString, qint64> tables;

    Reads operator-(const Reads &before) const
    {
        Reads d{all - before.all, documents - before.documents, {}};
        for (auto it = tables.begin(); it != tables.end(); ++it)
            if (const qint64 n = it.value() - before.tables.value(it.key()))
                d.tables[it.key()] = n;
        return d;
    }
    // The tables read most, busiest first: "ITEM_LANCAMENTO_ENTRADA 8000000, ...".
    QString busiest() const
    {
        QList<QPair<qint64, QString>> byReads;
        for (auto it = tables.begin(); it != tables.end(); ++it)
            byReads.append({it.value(), it.key()});
        std::sort(byReads.begin(), byReads.end(), std::greater<>());
        QStringList top;
        for (int i = 0; i < std::min<qsizetype>(3, byReads.size()); ++i)
            top << QStringLiteral("%1 %2").arg(byReads[i].second).arg(byReads[i].first);
        return top.join(QStringLiteral(", "));
    }
};

class MonthReadsDb
{
public:
    MonthReadsDb()
    {
        db.seedWorld();
        ipi = db.scalar("select min(id_imposto) from imposto where im_tipo = '03'").toInt32();
        subst = db.scalar("select min(id_imposto) from imposto where im_tipo = '00'").toInt32();
        const int regime = db.addRegime("NORMAL");
        int order = 1;
        for (int tax : {fiscal::ImpostoIcms, ipi, subst, fiscal::ImpostoIss, fiscal::ImpostoPis,
                        fiscal::ImpostoCofins})
            db.addRegimeTax(regime, tax, "M", order++);
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        for (int p = 6; p <= kPersons; ++p)
            db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1},
                                                {"PID_REPRESENTANTE", p},
                                                {"PID_MUNICIPIO", 1 + p % 5},
                                                {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                {"PRE_TIPO", "0"},
                                                {"PRE_CONTRIBUINTE", p % 3 ? "S" : "N"}});
        seedDocuments();
        copyMarchIntoTheYear();
    }

    // Two months (March and April 2024) of both branches, built in the database in one block.
    void seedDocuments()
    {
        db.exec(QStringLiteral(
            "EXECUTE BLOCK AS\n"
            "DECLARE F INTEGER; DECLARE M INTEGER; DECLARE N INTEGER; DECLARE P INTEGER;\n"
            "DECLARE ID INTEGER = 0; DECLARE D DATE; DECLARE CF CHAR(5); DECLARE CS CHAR(5);\n"
            "BEGIN\n"
            "  F = 1;\n"
            "  WHILE (F <= 2) DO BEGIN\n"
            "    M = 3;\n"
            "    WHILE (M <= 4) DO BEGIN\n"
            "      N = 0;\n"
            "      WHILE (N < %8) DO BEGIN\n"
            "        ID = ID + 1;\n"
            "        P = 1 + MOD(N * 7, %5);\n"
            "        D = DATEADD(MOD(N, 28) DAY TO CAST('2024-' || M || '-01' AS DATE));\n"
            "        CF = IIF(MOD(N, 2) = 0, '1.102', '2.102');\n"
            "        CS = IIF(MOD(N, 2) = 0, '5.102', '6.102');\n"
            "        IF (N < %1) THEN BEGIN\n"
            "          INSERT INTO LANCAMENTO_ENTRADA (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, LA_ESPECIE, LA_SERIE,\n"
            "            LA_NOTA_FISCAL, ID_REPRESENTANTE, LA_EMISSAO, LA_ENTRADA, LA_VALOR_CONTABIL)\n"
            "          VALUES (1, :F, :ID, 'NF', '1', :N + 1, :P, :D, :D, 1100);\n"
            "          INSERT INTO ITEM_LANCAMENTO_ENTRADA (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, ID_IMPOSTO,\n"
            "            IT_ALIQUOTA, ID_CODIGO_FISCAL, IT_VALOR_BASE, IT_VALOR_IMPOSTO, IT_VALOR_CONTABIL)\n"
            "          SELECT 1, :F, :ID, T.ID_IMPOSTO, 10, :CF, 1000, 100, 1100 FROM IMPOSTO T\n"
            "           WHERE T.ID_IMPOSTO IN (5, %6, %7);\n"
            "        END\n"
            "        IF (N < %2) THEN BEGIN\n"
            "          INSERT INTO LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, LA_ESPECIE, LA_SERIE,\n"
            "            LA_NOTA_FISCAL_INICIAL, LA_NOTA_FISCAL_FINAL, ID_REPRESENTANTE, LA_SAIDA, LA_VALOR_CONTABIL)\n"
            "          VALUES (1, :F, :ID, IIF(MOD(:N, 4) = 0, 'ECF', 'NF'), '1', :N + 1, :N + 1, :P, :D, 1100);\n"
            "          INSERT INTO ITEM_LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, ID_IMPOSTO,\n"
            "            IT_ALIQUOTA, ID_CODIGO_FISCAL, IT_VALOR_BASE, IT_VALOR_IMPOSTO, IT_VALOR_CONTABIL)\n"
            "          SELECT 1, :F, :ID, T.ID_IMPOSTO, 10, :CS, 1000, 100, 1100 FROM IMPOSTO T\n"
            "           WHERE T.ID_IMPOSTO IN (5, %6, %7);\n"
            "        END\n"
            "        IF (N < %3) THEN BEGIN\n"
            "          INSERT INTO LANCAMENTO_SERVICO (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, LA_ESPECIE, LA_SERIE,\n"
            "            LA_NOTA_FISCAL_INICIAL, LA_NOTA_FISCAL_FINAL, ID_REPRESENTANTE, LA_SAIDA, LA_VALOR_CONTABIL,\n"
            "            LA_SITUACAO)\n"
            "          VALUES (1, :F, :ID, 'NFS', '1', :N + 1, :N + 1, :P, :D, 1000, IIF(MOD(:N, 4) = 0, 'R', 'N'));\n"
            "          INSERT INTO ITEM_LANCAMENTO_SERVICO (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, ID_IMPOSTO,\n"
            "            IT_ALIQUOTA, IT_VALOR_BASE, IT_VALOR_IMPOSTO, IT_VALOR_CONTABIL)\n"
            "          SELECT 1, :F, :ID, T.ID_IMPOSTO, 5, 1000, 50, 1000 FROM IMPOSTO T\n"
            "           WHERE T.ID_IMPOSTO IN (12, 13, 2);\n"
            "        END\n"
            "        IF (N < %4) THEN BEGIN\n"
            "          INSERT INTO LANCAMENTO_SERVICO_ENT (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, LA_ESPECIE,\n"
            "            LA_SERIE, LA_NOTA_FISCAL_INICIAL, LA_NOTA_FISCAL_FINAL, ID_REPRESENTANTE, LA_SAIDA,\n"
            "            LA_VALOR_CONTABIL)\n"
            "          VALUES (1, :F, :ID, 'NFS', '1', :N + 1, :N + 1, :P, :D, 1000);\n"
            "          INSERT INTO ITEM_LANCAMENTO_SERVICO_ENT (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, ID_IMPOSTO,\n"
            "            IT_ALIQUOTA, IT_VALOR_BASE, IT_VALOR_IMPOSTO, IT_VALOR_CONTABIL)\n"
            "          SELECT 1, :F, :ID, T.ID_IMPOSTO, 5, 1000, 50, 1000 FROM IMPOSTO T\n"
            "           WHERE T.ID_IMPOSTO IN (12, 13, 2);\n"
            "        END\n"
            "        N = N + 1;\n"
            "      END\n"
            "      M = M + 1;\n"
            "    END\n"
            "    F = F + 1;\n"
            "  END\n"
            "END")
                    .arg(kPurchases)
                    .arg(kSales)
                    .arg(kServices)
                    .arg(kServicesTaken)
                    .arg(kPersons)
                    .arg(ipi)
                    .arg(subst)
                    .arg(std::max({kPurchases, kSales, kServices, kServicesTaken})));
    }

    // Branch 1's March documents and their lines again in each of May to December (beside
    // April's own), every kind, under new ids.
    void copyMarchIntoTheYear()
    {
        for (int month = 5; month <= 12; ++month)
            copyMarch(month * 10000, month - 3);
    }

    // Branch 1's March documents and their lines again in every month of the `years` years
    // before 2024, every kind, under new ids: a history that the work of a month of 2024 must not
    // read.
    void addEarlierYears(int years)
    {
        // Clear of the ids of 2024's copies (up to 129999).
        for (int month = 0; month < 12 * years; ++month)
            copyMarch((20 + month) * 10000, -12 * years + month - 2);
    }

    // Branch 1's March documents of every kind and their lines again, `shift` months from March,
    // under their ids plus `idOffset`.
    void copyMarch(int idOffset, int shift)
    {
        const QString march = QStringLiteral("BETWEEN '2024-03-01' AND '2024-03-31'");
        for (const Kind &k : kKinds) {
            const QString header = QLatin1String(k.header), lines = QLatin1String(k.lines), date = QLatin1String(k.date);
            const QString marchDocuments = QStringLiteral("SELECT ID_LANCAMENTO FROM %1 WHERE ID_EMPRESA = 1 AND "
                                                          "ID_FILIAL = 1 AND %2 %3").arg(header, date, march);
            const QString newId = QStringLiteral("ID_LANCAMENTO + %1").arg(idOffset);
            QString headerValues = columnsOf(header).replace(QStringLiteral("ID_LANCAMENTO"), newId);
            headerValues.replace(date, QStringLiteral("DATEADD(%1 MONTH TO %2)").arg(shift).arg(date));
            db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1 "
                                   "AND ID_LANCAMENTO IN (%4)")
                        .arg(header, columnsOf(header), headerValues, marchDocuments));
            const QString lineValues = columnsOf(lines).replace(QStringLiteral("ID_LANCAMENTO"), newId);
            db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1 "
                                   "AND ID_LANCAMENTO IN (%4)")
                        .arg(lines, columnsOf(lines), lineValues, marchDocuments));
        }
    }

    // Back to two months: the copies of May to December go (their lines with them).
    void keepTwoMonths()
    {
        for (const Kind &k : kKinds)
            db.exec(QStringLiteral("DELETE FROM %1 WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1 AND %2 > '2024-04-30'")
                        .arg(QLatin1String(k.header), QLatin1String(k.date)));
    }

    // The table's stored columns, "A, B, C".
    QString columnsOf(const QString &table)
    {
        return db
            .scalar(QStringLiteral("SELECT LIST(TRIM(F.RDB$FIELD_NAME), ', ') FROM RDB$RELATION_FIELDS F "
                                   "JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
                                   "WHERE F.RDB$RELATION_NAME = '%1' AND D.RDB$COMPUTED_BLR IS NULL")
                        .arg(table))
            .toString();
    }

    // The documents and lines of the call's kinds that branch 1 holds in the month (or the year).
    qint64 recordsHeld(const QString &kinds, bool year = false)
    {
        qint64 n = 0;
        for (const Kind &k : kKinds) {
            if (!kinds.contains(QLatin1Char(k.code)))
                continue;
            const QString range = QStringLiteral("L.ID_EMPRESA = 1 AND L.ID_FILIAL = 1 AND L.%1 BETWEEN :I AND :F")
                                .arg(QLatin1String(k.date));
            const QDate from = year ? QDate(2024, 1, 1) : kMonth;
            const QDate to = year ? QDate(2024, 12, 31) : kMonth.addMonths(1).addDays(-1);
            n += db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 L WHERE %2").arg(k.header, range),
                           {{"I", from}, {"F", to}})
                     .toInt();
            n += db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 L JOIN %2 I ON I.ID_EMPRESA = L.ID_EMPRESA "
                                          "AND I.ID_FILIAL = L.ID_FILIAL AND I.ID_LANCAMENTO = L.ID_LANCAMENTO "
                                          "WHERE %3")
                               .arg(k.header, k.lines, range),
                           {{"I", from}, {"F", to}})
                     .toInt();
        }
        return n;
    }

    // The attachment's reads so far, sequential and by index, of the database's own tables.
    // The monitoring tables are a snapshot of their transaction, so each look takes a new one.
    Reads readsSoFar()
    {
        db.conn().startTransaction();
        db::Statement q(db.conn(),
                        "SELECT TRIM(T.MON$TABLE_NAME), R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS "
                        "FROM MON$ATTACHMENTS A "
                        "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                        "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                        "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        Reads r;
        for (q.open(); q.next();) {
            const QString table = q.value(0).toString();
            if (table.startsWith(QLatin1String("RDB$")) || table.startsWith(QLatin1String("MON$")))
                continue;
            const qint64 n = q.value(1).toInt();
            r.all += n;
            r.tables[table] = n;
            if (table.startsWith(QLatin1String("LANCAMENTO_")) || table.startsWith(QLatin1String("ITEM_LANCAMENTO_")))
                r.documents += n;
        }
        q.close();
        db.conn().commit();
        return r;
    }

    // The reads a piece of work takes, which opens and ends its own transactions.
    Reads readsOfWork(const std::function<void()> &work)
    {
        const Reads before = readsSoFar();
        work();
        return readsSoFar() - before;
    }

    // The failure message when the reads of a month's work grew from `before` to `after` (the
    // tables that grew named), or "" when they did not.
    static QString growthOf(const QString &work, const Reads &before, const Reads &after)
    {
        QStringList grew;
        for (auto it = after.tables.begin(); it != after.tables.end(); ++it)
            if (it.value() > before.tables.value(it.key()))
                grew << QStringLiteral("%1 %2 -> %3").arg(it.key()).arg(before.tables.value(it.key())).arg(it.value());
        if (grew.isEmpty())
            return {};
        return QStringLiteral("%1 read %2 records, then %3 with earlier years in the database: %4")
            .arg(work)
            .arg(before.all)
            .arg(after.all)
            .arg(grew.join(QStringLiteral(", ")));
    }

    // The reads a piece of work takes, in its own transaction.
    Reads readsAround(const std::function<void()> &work)
    {
        const Reads before = readsSoFar();
        db.conn().startTransaction();
        work();
        db.conn().commit();
        return readsSoFar() - before;
    }

    // Runs one call for branch 1's month (every row fetched) and gives the reads it took.
    Reads readsOf(const QString &sql)
    {
        const fiscal::MonthComputation m = fiscal::MonthComputationFor(kMonth, 0);
        const QHash<QString, db::Value> values = {
            {"EMPRESA", 1},          {"FILIAL", 1},          {"INICIAL", m.inicial},
            {"FINAL", m.final},      {"SERVICO1", m.servico1}, {"DECENDIO1", m.decendio1},
            {"DECENDIO2", m.decendio2}, {"QUINZENA", m.quinzena}, {"TRIMESTRE", m.tipoTrimestre}};
        return readsAround([&] {
            db::Statement q(db.conn(), sql);
            for (const QString &name : q.paramNames())
                q.bind(name, values.value(name));
            if (q.kind() == db::Statement::Kind::Select) {
                for (q.open(); q.next();) {
                }
                q.close();
            } else {
                q.execute();
            }
        });
    }

    // Computes every index's statistics and attaches anew: a procedure is compiled, its plans
    // chosen, when first run in the database and kept while the database stays open, so without
    // a new attachment the procedures would go on with the plans of the old statistics.
    void refreshIndexStatistics()
    {
        QStringList indexes;
        db::Statement q(db.conn(), "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        for (q.open(); q.next();)
            indexes << q.value(0).toString();
        q.close();
        for (const QString &index : indexes)
            db.exec(QStringLiteral("SET STATISTICS INDEX %1").arg(index));
        db.conn().close();
        db.conn().open(db.fixture.params());
    }

    // The failure message when a call reads far more than its month holds, or "" when it does not.
    QString overreadOf(const QString &procedure, const Reads &r, qint64 held, int readsPerRecord = kListReadsPerRecord)
    {
        if (r.all <= readsPerRecord * held)
            return {};
        return QStringLiteral("%1 read %2 records (%3 of documents and lines; most: %4) where the month holds %5")
            .arg(procedure)
            .arg(r.all)
            .arg(r.documents)
            .arg(r.busiest())
            .arg(held);
    }

    FiscalTestDb db;
    int ipi = 0, subst = 0;
};

} // namespace monthreads
