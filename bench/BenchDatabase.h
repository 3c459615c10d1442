#pragma once
// CreateSchemaDatabase: the database of a benchmark over the fiscal schema: a new file in a
// temporary folder, without forced writes (the figures are about the program, not the disk), with
// the repository's scripts applied, then seeded by the benchmark (timed and told).

#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

// seed fills the database and says what it put there ("20000 documents, 60000 tax lines").
inline db::ConnectParams CreateSchemaDatabase(const QTemporaryDir &dir, const QString &file,
                                              const std::function<QString(db::Connection &)> &seed)
{
    db::ConnectParams params;
    params.database = dir.filePath(file);
    params.user = QStringLiteral("SYSDBA");
    db::Connection c;
    db::CreateOptions options;
    options.forcedWrites = false;
    c.create(params, options);
    db::SchemaInstaller(c).apply(QStringLiteral(VT_SOURCE_DIR "/database/scripts"));
    QElapsedTimer t;
    t.start();
    const QString what = seed(c);
    std::printf("seeded %s in %.1f s\n", qPrintable(what), t.elapsed() / 1000.0);
    c.close();
    return params;
}

// The i-th document of a busy month (May 2024) of branch 1 of company 1: purchases and sales by
// turns, persons in turn, spread over the month's days, amounts that vary.
struct BusyMonthDocument
{
    bool sale;
    int person;
    int place;   // the person's municipality - 1 (0 is the branch's state, 5 abroad)
    QDate date;
    Money base;
};

inline BusyMonthDocument BusyMonthDocumentOf(int i, int persons)
{
    BusyMonthDocument d;
    d.sale = i % 2;
    d.person = 1 + i % persons;
    d.place = d.person % 6;
    d.date = QDate(2024, 5, 1 + i % 31);
    d.base = Money::fromRaw(1000000 + int64_t(i % 9973) * 1234 + i % 7);
    return d;
}

// Branch 1 of company 1 ("MATRIZ", the head office, in municipality 1) under the regime, and the
// busy month's persons 1..persons: municipality 1 + p % 6 (1 the branch's state, 6 abroad),
// taxpayers but every third.
inline void SeedBusyMonthBranch(db::Connection &c, int regime, int persons)
{
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", regime},
                                              {"PID_MUNICIPIO", 1}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
    for (int p = 1; p <= persons; ++p)
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                         {"PRE_CONTRIBUINTE", p % 3 ? "S" : "N"}});
}

// Writes the document's header through its insert procedure (number i + 1); its id.
inline int InsertBusyMonthHeader(db::ProcedureCall &header, int i, const BusyMonthDocument &d)
{
    header.clear();
    header.set("PID_EMPRESA", 1);
    header.set("PID_FILIAL", 1);
    header.set("PID_REPRESENTANTE", d.person);
    header.set("PLA_SERIE", "1");
    header.set(d.sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", i + 1);
    header.set(d.sale ? "PLA_SAIDA" : "PLA_ENTRADA", d.date);
    header.set("PLA_VALOR_CONTABIL", d.base);
    header.execute();
    return int(header.output("RID_LANCAMENTO").toInt());
}
