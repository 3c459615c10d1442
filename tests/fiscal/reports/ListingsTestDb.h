#pragma once
// ListingsTestDb: the conference test database (branches 1 and 2 of company 1, the month of
// March 2024) with what the listings read besides documents: other revenues, stored results,
// sales month totals, adjustments and the branch's Simples data; IRPJ and CSLL taxes; branch 2
// registered on the same regime.
// RenderPages sends a listing's pages to a PDF and PNG for a person to look at.

#include "tests/fiscal/reports/ConferenceTestDb.h"

#include <QVariantMap>

namespace report {
struct ReportDocument;
class Report;
}

class ListingsTestDb : public ConferenceTestDb
{
public:
    ListingsTestDb();

    // One OUTRA_RECEITA row; columns by name ("OR_VAL_SERVICO1" -> "100").
    void addOtherRevenue(int branch, const QDate &month, const QHash<QString, QString> &values);
    void addStored(int tax, const QDate &month, const QString &periodo, const char *valor, const char *saldo = "0",
                   const char *anterior = "0");
    void addMonthSales(int branch, const QDate &month, const QString &subIcms, const QString &subPis, const char *valor,
                       const char *isentas = "0");
    // An adjustment row; slots by column name ("DC_VAL_CREDITO1" -> "10"), the rest null.
    void addAdjustment(int tax, const QDate &month, const QString &periodo, const QHash<QString, QString> &values);
    void setBranch(int branch, const QString &column, const db::Value &value);

    int irpj = 0, csll = 0;
};

// Text of every item of the pages, for "the page shows X".
bool PagesShow(const report::ReportDocument &doc, const QString &text);
// Generates the report's pages, writes them as PDF and PNG (name without extension) under the
// screenshot folder and returns them.
std::shared_ptr<const report::ReportDocument> RenderPages(report::Report &report, const QString &name);
