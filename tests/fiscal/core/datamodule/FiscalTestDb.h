#pragma once
// A fresh fiscal database for the tests of the fiscal data module: the schema from the
// repository's scripts, the framework data module connected to it, a context object, and a
// small world of companies, branches, places, persons, CFOPs and a regime.

#include "framework/routines/Money.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "tests/support/DbFixture.h"
#include "tests/support/MoneyText.h"
#include "tests/support/QtPrinters.h"

#include <QDate>
#include <QHash>
#include <QString>

class FiscalTestDb
{
public:
    FiscalTestDb();
    ~FiscalTestDb();

    db::Connection &conn() { return dm.conn(); }
    db::ProcedureResult call(const QString &procedure, const QHash<QString, db::Value> &inputs);
    void exec(const QString &sql);
    // The first column of the first row of a query (NULL when there is no row).
    db::Value scalar(const QString &sql, const QHash<QString, db::Value> &params = {});

    // Places: municipalities 1 Salvador (BA), 2 São Paulo (SP), 3 Manaus (AM), 4 abroad (EX),
    // 5 Porto Alegre (RS). Companies 1 and 2; branches 1 and 2 of company 1 and branch 1 of
    // company 2, all in Salvador from 2024-01-01. Persons of company 1: 1 BA contributor,
    // 2 SP non-contributor, 3 AM contributor, 4 abroad non-contributor, 5 RS contributor.
    // CFOPs of several classes.
    void seedWorld();
    int addRegime(const QString &description);
    void addRegimeTax(int regime, int tax, const QString &periodo, int ordem,
                      const QDate &vigora = QDate(2000, 1, 1));
    int addTax(int id, const QString &descricao, const QString &tipo, const QString &visualizar,
               const QString &flags /* base, imposto, isentas, outras: "3033" */);
    void addBranch(int empresa, int filial, int regime, int municipio = 1,
                   const QDate &exercicio = QDate(2024, 1, 1));
    void setBranchRegime(int empresa, int filial, int regime);
    // PutLineShares (LineShares.h) on this database.
    void putLineShares();

    DbFixture fixture;
    TsysDataModules dm;
    TsysControl ctl;
};

// Readable failure messages for Qt texts in expectations.
inline void PrintTo(QChar c, std::ostream *os)
{
    *os << '\'' << QString(c).toStdString() << '\'';
}
