#pragma once
// DataSetPipeline, StatementPipeline: pipelines over a dataset (memory tables and a form's queries,
// whose cursor moves with the report so handlers can read the current record) and a prepared
// database statement (run again for every master row, the link fields bound as parameters).

#include "framework/report/Pipeline.h"

#include <QPointer>

class MemoryDataSet;
namespace db { class Statement; }

namespace report {

class DataSetPipeline : public Pipeline
{
public:
    // `reopen`, when given, runs for every pass of a detail with the link values (for example
    // to re-open a query with the master's key); without it the detail's rows are the
    // dataset's rows whose link fields hold the master's values.
    using Reopen = std::function<void(MemoryDataSet &, const QVariantMap &link)>;
    DataSetPipeline(QString name, MemoryDataSet *dataSet, Reopen reopen = {});

    QStringList fieldNames() const override;
    void open(const QVariantMap &link) override;
    bool next() override;
    QVariant value(int field) const override;

private:
    QPointer<MemoryDataSet> m_ds;
    Reopen m_reopen;
    std::vector<int> m_pass;
    int m_pos = -1;
};

// Rows of a SELECT or a selectable procedure. Each pass binds the link values to the
// parameters of the same names (":ID_USUARIO" for the detail field ID_USUARIO) and reads
// every row; amounts come as Money.
class StatementPipeline : public FetchPipeline
{
public:
    StatementPipeline(QString name, db::Statement *statement);
};

} // namespace report
