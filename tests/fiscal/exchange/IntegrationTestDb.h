#pragma once
// StandinDb, IntegrationTestDb: the databases of the integration runs' tests.
//
// StandinDb: a sibling product's database made from one of the stand-in scripts of
// tests/fiscal/exchange/standins/ (a bare database, the script applied), opened as the data
// module's named connection (ValtriZimber, ValtriKolvar) the way the centre opens it.
//
// IntegrationTestDb: the fiscal database with company 1, branches 1 and 2 under a regime that
// holds ICMS 5, IPI 30, ST 31, rate difference 32, anticipation 19, COFINS 2, PIS 13 and ISS
// 12; persons 2 (CNPJ 11222333000181), 3 (CPF 52998224725) and 5 (the same CNPJ, sequence 2);
// person 1 is the company's default person; the fiscal data module over it.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <memory>

class ImportProblemList;

// A run's problem lines, one a line, to compare whole.
QString ProblemText(const ImportProblemList &list);

class StandinDb
{
public:
    StandinDb(TsysDatabase &target, const QString &script);
    ~StandinDb();
    db::Connection &conn() { return m_target.connection(); }
    void exec(const QString &sql);
    db::Value scalar(const QString &sql);
    // To open the connection again, as the centre does.
    db::ConnectParams params() const { return m_fixture.params(); }

private:
    DbFixture m_fixture{DbFixture::Schema::Empty};
    TsysDatabase &m_target;
};

class IntegrationTestDb : public FiscalTestDb
{
public:
    static constexpr int ICMS = 5, IPI = 30, ST = 31, DIFAL = 32, ANTECIPACAO = 19, COFINS = 2, PIS = 13, ISS = 12;

    IntegrationTestDb();
    ~IntegrationTestDb();
    int count(const QString &sql) { return int(scalar(sql).toInt()); }
    // Reloads the regime's memory tables (after a tax was taken out of the regime).
    void reloadTaxes();

    int regime = 0;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;

private:
    TsysControl *m_savedControl = nullptr;
    TsysDataModules *m_savedDm = nullptr;
    TsysDataModules_Fiscal *m_savedFiscal = nullptr;
};
