#pragma once
// Pipeline(Set): the rows a report reads, by field name. A form offers its pipelines to the report
// under fixed names; the template binds them by those names. A pipeline is a row source with a
// cursor: the engine opens it (again for every master row when it is a detail), then steps
// through it. Values are QVariants: Money for amounts, qint64, double, QString, QDate, QDateTime.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace report {

class Pipeline
{
public:
    explicit Pipeline(QString name) : m_name(std::move(name)) {}
    virtual ~Pipeline() = default;

    const QString &name() const { return m_name; }
    virtual QStringList fieldNames() const = 0;
    // Starts a pass over the rows. For a detail pipeline `link` holds the detail field names with
    // the master row's values; only matching rows belong to the pass. Empty for a master.
    virtual void open(const QVariantMap &link) = 0;
    // Moves to the next row of the pass; false when there is none (the first call gives the first).
    virtual bool next() = 0;
    // A field of the current row (index from fieldNames()).
    virtual QVariant value(int field) const = 0;

    int fieldIndex(const QString &field) const;   // case-insensitive; -1 when missing
    bool hasField(const QString &field) const { return fieldIndex(field) >= 0; }
    QVariant value(const QString &field) const;

private:
    QString m_name;
};

// Rows kept in memory: the report's memory tables and the rows fetched from a query.
class MemoryPipeline : public Pipeline
{
public:
    MemoryPipeline(QString name, QStringList fields);

    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &link) override;
    bool next() override;
    QVariant value(int field) const override;

    void clear() { m_rows.clear(); }
    // A row of values in field order; a short row is padded with nulls.
    void appendRow(QVariantList values);
    int rowCount() const { return int(m_rows.size()); }
    const QVariantList &row(int i) const { return m_rows[size_t(i)]; }

private:
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    std::vector<int> m_pass;   // rows of the current pass
    int m_pos = -1;
};

// Rows produced on demand: each open() asks `fetch` for the rows of that pass (a detail
// re-runs its query with the master's values). The database pipelines are built on this.
class FetchPipeline : public Pipeline
{
public:
    using Fetch = std::function<std::vector<QVariantList>(const QVariantMap &link)>;
    FetchPipeline(QString name, QStringList fields, Fetch fetch);

    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &link) override;
    bool next() override;
    QVariant value(int field) const override;

private:
    QStringList m_fields;
    Fetch m_fetch;
    std::vector<QVariantList> m_rows;
    int m_pos = -1;
};

// True when a master's link value and a detail's field value are the same key (numbers compare
// by value whatever their type; texts and dates exactly; null matches only null).
bool sameLinkValue(const QVariant &a, const QVariant &b);

// The pipelines a form offers, by name (case-insensitive). Not owning.
class PipelineSet
{
public:
    void add(Pipeline *p);
    Pipeline *find(const QString &name) const;
    QList<Pipeline *> all() const { return m_pipelines.values(); }

private:
    QHash<QString, Pipeline *> m_pipelines;
};

} // namespace report
