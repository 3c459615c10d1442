#pragma once
// AssessmentTestDb: a fiscal test database with what the assessment needs on top: the fiscal data
// module over it, formulas, regimes of taxes with their formulas, documents with tax lines, and
// the snapshot of a run (company 1, branch 1, 2024, every branch allowed).

#include "fiscal/assessment/FormulaLibrary.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <QList>
#include <memory>

// The taxes the tests assess.
inline constexpr int kIcms = fiscal::ImpostoIcms;
inline constexpr int kPis = fiscal::ImpostoPis;
inline constexpr int kCofins = fiscal::ImpostoCofins;
inline constexpr int kIss = fiscal::ImpostoIss;

struct TaxLine
{
    int tax;
    QString cfop;   // empty for services
    Money base;
    Money imposto;
    Money aliquota;
};

class AssessmentTestDb : public FiscalTestDb
{
public:
    AssessmentTestDb();

    int addFormula(const QString &descricao, const QString &text);
    void setFormula(int regime, int tax, int formula);
    // A document of the movement ('E' purchase, 'S' sale, 'V' service rendered, 'T' service taken)
    // with its lines.
    // header: values of the header procedure's parameters that replace or add to the defaults
    // (a service's PLA_SITUACAO is "P" unless given).
    int addDocument(char movement, const QDate &date, int person, const QList<TaxLine> &lines, int filial = 1,
                    const QHash<QString, db::Value> &header = {});
    void deleteDocument(char movement, int id, int filial = 1);
    QChar monthStatus(int month, int filial = 1);
    QChar periodStatus(int month, int tax, QChar periodo, int filial = 1);
    void setMonthStatus(int month, QChar status, int filial = 1);
    // The stored result of a tax and period: value and balance (zeros when none).
    std::pair<Money, Money> stored(int month, int tax, QChar periodo = QLatin1Char('1'), int filial = 1);

    assessment::AssessmentSnapshot snapshot(int filial = 1) const;

    std::unique_ptr<TsysDataModules_Fiscal> fiscal;
};
