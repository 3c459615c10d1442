#pragma once
// BookQuery: a query of a book as a report pipeline. Its parameters are set by name (only the
// ones the statement has, so one parameter row serves every query of a book), its rows are
// read once when it is first opened after a change, and calculated fields may be added to
// every row. The template reads it through the report engine; the text pages and the
// calculations read its rows directly.

#include "framework/report/Pipeline.h"
#include "framework/routines/Money.h"

#include <QVariantMap>
#include <functional>
#include <memory>

namespace db {
class Connection;
class Statement;
}

namespace books {

// An amount of a query's row: null counts as 0, a NUMERIC column arrives as Money, an integer
// column as its whole number.
Money MoneyOf(const QVariant &value);

// An amount as a row of a report pipeline holds it.
inline QVariant MoneyValue(Money m)
{
    return QVariant::fromValue(m);
}

class BookQuery : public report::Pipeline
{
public:
    BookQuery(QString name, db::Connection &conn, const QString &sql);
    ~BookQuery() override;

    // True when the statement has the parameter (names without ':', case-insensitive).
    bool hasParam(const QString &name) const;
    // Sets the parameter when the statement has it; closes the query.
    bool setParam(const QString &name, const QVariant &value);
    // Every value of the row whose name is a parameter (FillParams of the books).
    void setParams(const QVariantMap &row);

    // A calculated field, computed for every row when the rows are read.
    using Calc = std::function<QVariant(const BookQuery &query, int row)>;
    void addCalcField(const QString &name, Calc calc);

    void close();
    bool isOpen() const { return m_open; }
    void openIfClosed() const;
    int rowCount();
    QVariant at(int row, const QString &field);
    Money money(int row, const QString &field);   // null counts as 0
    Money sum(const QString &field);              // over every row

    // report::Pipeline. Before the first next() the current row is the first one, so a field of
    // a one-row query (the branch, the totals) prints wherever a template places it.
    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &link) override;
    bool next() override;
    QVariant value(int field) const override;
    using report::Pipeline::value;

    QVariant rawAt(int row, int field) const { return m_rows[size_t(row)].value(field); }

private:
    std::unique_ptr<db::Statement> m_st;
    QVariantMap m_params;
    QStringList m_fields;
    int m_dataFields = 0;
    std::vector<std::pair<QString, Calc>> m_calcs;
    // Read on first use, also from a template's field that names the query outside its section.
    mutable std::vector<QVariantList> m_rows;
    mutable bool m_open = false;
    int m_pos = -1;
};

} // namespace books
