// The procedures that read a month of documents read each document and line a few times at
// most, whatever the optimizer would rather start from: Firebird's own record counters of the
// attachment (MON$TABLE_STATS), taken before and after each call, against the records the month
// holds. A plan that starts from the persons (reading the month once per person), hides a line
// key behind an expression (reading every line of the branch once per document) or ignores the
// branch reads many times more and fails here, though it gives the same rows.

#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace {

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

constexpr int kListReadsPerRecord = 6;

// One procedure as the system calls it: the statement (parameters by name, bound from the
// month of branch 1), the kinds of documents it reads, and whether it reads the whole year.
struct Call
{
    const char *procedure;
    const char *sql;
    const char *kinds;
    bool year = false;
    // Reads allowed per record held: a list reads each document and line a few times (the
    // lines once more for a document's totals, a reference row by key per line). The month's
    // computation sums the lines into a work table and reads those sums once per tax and per
    // movement, so it is allowed more; a plan that reads the month once per person or once
    // per document would still read tens of times more.
    int readsPerRecord = kListReadsPerRecord;
    // Called once per document of the month (bound as :DOCUMENTO) rather than once.
    bool perDocument = false;
};

const Call kCalls[] = {
    // The month's computation (TsysDataModules_Fiscal::Calcula_Apuracao).
    {"SP_CALCULA_APURACAO",
     "EXECUTE PROCEDURE SP_CALCULA_APURACAO(:EMPRESA, :FILIAL, :INICIAL, :FINAL, :SERVICO1, :DECENDIO1, "
     ":DECENDIO2, :QUINZENA, :TRIMESTRE)",
     "ESVT", false, 12},
    // The books (BookRows).
    {"SP_LIST_REGISTRO_ENTRADA", "SELECT * FROM SP_LIST_REGISTRO_ENTRADA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_REGISTRO_SAIDA", "SELECT * FROM SP_LIST_REGISTRO_SAIDA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_REGISTRO_SAIDA_AGRUPADO",
     "SELECT * FROM SP_LIST_REGISTRO_SAIDA_AGRUPADO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_REGISTRO_SERVICO", "SELECT * FROM SP_LIST_REGISTRO_SERVICO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    {"SP_LIST_REGISTRO_ISS_AGRUPADO",
     "SELECT * FROM SP_LIST_REGISTRO_ISS_AGRUPADO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    // The export file's document lines (FiscalExport::WriteDocumentLines).
    {"SP_LIST_COMPRASEMAGRUPAMENTO",
     "SELECT * FROM SP_LIST_COMPRASEMAGRUPAMENTO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_VENDASEMAGRUPAMENTO", "SELECT * FROM SP_LIST_VENDASEMAGRUPAMENTO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)",
     "S"},
    // The conference reports' totals per day (ConferenceQueries).
    {"SP_LIST_TOTAL_DIA_ENTRADA", "SELECT * FROM SP_LIST_TOTAL_DIA_ENTRADA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_TOTAL_DIA_SAIDA", "SELECT * FROM SP_LIST_TOTAL_DIA_SAIDA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_TOTAL_DIA_SERVICO", "SELECT * FROM SP_LIST_TOTAL_DIA_SERVICO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    {"SP_LIST_TOTAL_DIA_SERVICO_TOM",
     "SELECT * FROM SP_LIST_TOTAL_DIA_SERVICO_TOM(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "T"},
    // SINTEGRA's record 61A, once per printer document of the month (SintegraWriter).
    {"SP_LIST_REGISTRO_61A", "SELECT * FROM SP_LIST_REGISTRO_61A(:EMPRESA, :FILIAL, :DOCUMENTO)", "S", false,
     kListReadsPerRecord, true},
    // The movement statistics of a year (MovementStatistics), by value and by count.
    {"SP_ESTATISTICA_LANCA_ENTRADA",
     "SELECT * FROM SP_ESTATISTICA_LANCA_ENTRADA(:EMPRESA, :FILIAL, '2024', '29', '0', '0')", "E", true},
    {"SP_ESTATISTICA_LANCA_SAIDA",
     "SELECT * FROM SP_ESTATISTICA_LANCA_SAIDA(:EMPRESA, :FILIAL, '2024', '29', '0', '1')", "S", true},
    {"SP_ESTATISTICA_LANCA_SERVICO",
     "SELECT * FROM SP_ESTATISTICA_LANCA_SERVICO(:EMPRESA, :FILIAL, '2024', '29', '1', '0')", "V", true},
};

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

class MonthReads : public ::testing::Test
{
protected:
    void SetUp() override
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

    // The documents and lines of the call's kinds that branch 1 holds in the month (or the year;
    // or the printer documents of the month).
    qint64 recordsHeld(const Call &c)
    {
        qint64 n = 0;
        for (const Kind &k : kKinds) {
            if (!QLatin1String(c.kinds).contains(QLatin1Char(k.code)))
                continue;
            QString range = QStringLiteral("L.ID_EMPRESA = 1 AND L.ID_FILIAL = 1 AND L.%1 BETWEEN :I AND :F")
                                .arg(QLatin1String(k.date));
            if (c.perDocument)
                range += QStringLiteral(" AND L.LA_ESPECIE = 'ECF'");
            const QDate from = c.year ? QDate(2024, 1, 1) : kMonth;
            const QDate to = c.year ? QDate(2024, 12, 31) : kMonth.addMonths(1).addDays(-1);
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

    // Runs one call for branch 1's month (every row fetched), or one per printer document of the
    // month, and gives the reads it took.
    Reads readsOf(const QString &sql, bool perDocument = false)
    {
        const fiscal::MonthComputation m = fiscal::MonthComputationFor(kMonth, 0);
        const QHash<QString, db::Value> values = {
            {"EMPRESA", 1},          {"FILIAL", 1},          {"INICIAL", m.inicial},
            {"FINAL", m.final},      {"SERVICO1", m.servico1}, {"DECENDIO1", m.decendio1},
            {"DECENDIO2", m.decendio2}, {"QUINZENA", m.quinzena}, {"TRIMESTRE", m.tipoTrimestre}};
        QList<db::Value> documents = {db::Value()};
        if (perDocument) {
            documents.clear();
            db::Statement ids(db.conn(), "SELECT ID_LANCAMENTO FROM LANCAMENTO_SAIDA WHERE ID_EMPRESA = 1 "
                                         "AND ID_FILIAL = 1 AND LA_SAIDA BETWEEN :I AND :F AND LA_ESPECIE = 'ECF'");
            ids.bind("I", m.inicial);
            ids.bind("F", m.final);
            for (ids.open(); ids.next();)
                documents << ids.value(0);
            ids.close();
        }
        const Reads before = readsSoFar();
        db.conn().startTransaction();
        {
            db::Statement q(db.conn(), sql);
            for (const db::Value &document : documents) {
                for (const QString &name : q.paramNames())
                    q.bind(name, name == QLatin1String("DOCUMENTO") ? document : values.value(name));
                if (q.kind() == db::Statement::Kind::Select) {
                    for (q.open(); q.next();) {
                    }
                    q.close();
                } else {
                    q.execute();
                }
            }
        }
        db.conn().commit();
        const Reads after = readsSoFar();
        return after - before;
    }

    void refreshIndexStatistics()
    {
        QStringList indexes;
        db::Statement q(db.conn(), "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        for (q.open(); q.next();)
            indexes << q.value(0).toString();
        q.close();
        for (const QString &index : indexes)
            db.exec(QStringLiteral("SET STATISTICS INDEX %1").arg(index));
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

// Each procedure twice: with the indexes' statistics as the scripts left them (a new database)
// and after they are brought up to date (as a restored or maintained one has them), since the
// optimizer may choose its plan differently on either.
TEST_F(MonthReads, EachProcedureReadsTheMonthAFewTimesAtMost)
{
    QStringList faults;
    for (const char *statistics : {"as created", "up to date"}) {
        if (QLatin1String(statistics) == QLatin1String("up to date"))
            refreshIndexStatistics();
        for (const Call &c : kCalls) {
            const qint64 held = recordsHeld(c);
            ASSERT_GT(held, 0) << c.procedure;
            const Reads r = readsOf(QLatin1String(c.sql), c.perDocument);
            std::cout << c.procedure << " (statistics " << statistics << "): read " << r.all << ", held " << held
                      << "; " << r.busiest().toStdString() << "\n";
            const QString fault = overreadOf(QLatin1String(c.procedure), r, held, c.readsPerRecord);
            if (!fault.isEmpty())
                faults << fault + QStringLiteral(" (index statistics %1)").arg(QLatin1String(statistics));
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The books' lists as they were first written: the person and municipality joined as inner
// joins and the line key hidden behind "+ 0", so the optimizer read the month once per person
// and every line of the branch once per document. Their rows were right; their reads were not.
TEST_F(MonthReads, TheFirstBookListsReadFarTooMuch)
{
    const auto scriptText = [](const char *name) {
        QFile script(DbFixture::scriptsDir() + QLatin1Char('/') + QLatin1String(name));
        return script.open(QIODevice::ReadOnly) ? QString::fromUtf8(script.readAll()) : QString();
    };
    const QString text = scriptText("0460_book_lists.sql");
    const QString mended = scriptText("0461_book_lists_one_pass.sql");
    ASSERT_FALSE(text.isEmpty());
    int checked = 0;
    for (const Call &c : kCalls) {
        const QString procedure = QLatin1String(c.procedure);
        const QRegularExpression body(
            QStringLiteral("CREATE PROCEDURE %1 \\(.*?\\nEND\\^").arg(procedure),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch found = body.match(text);
        if (!found.hasMatch() || !mended.contains(QStringLiteral("PROCEDURE %1 ").arg(procedure)))
            continue;
        ++checked;
        QString old = found.captured(0);
        old.chop(1);   // the script's terminator
        const QString oldName = QString(procedure).replace(QLatin1String("SP_LIST_"), QLatin1String("SP_OLD_"));
        old.replace(QStringLiteral("PROCEDURE %1 ").arg(procedure), QStringLiteral("PROCEDURE %1 ").arg(oldName));
        db.exec(old);
        const qint64 held = recordsHeld(c);
        const Reads now = readsOf(QLatin1String(c.sql));
        const Reads before = readsOf(QString(QLatin1String(c.sql)).replace(procedure, oldName));
        std::cout << procedure.toStdString() << ": now " << now.all << ", first written " << before.all << "\n";
        EXPECT_TRUE(overreadOf(procedure, now, held).isEmpty());
        EXPECT_FALSE(overreadOf(oldName, before, held).isEmpty()) << oldName.toStdString();
    }
    EXPECT_EQ(checked, 4);
}

} // namespace
