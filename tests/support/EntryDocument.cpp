#include "tests/support/EntryDocument.h"

#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QHash>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace testrows {

namespace {

// INSERT INTO <table> (<keys and columns>) VALUES (?, ...), every value bound.
void insertRow(db::Connection &c, const QString &table, const ColumnValues &row)
{
    QStringList columns;
    QStringList marks;
    for (const auto &item : row.items()) {
        columns << item.first;
        marks << QStringLiteral("?");
    }
    db::Statement s(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    int index = 0;
    for (const auto &item : row.items())
        s.bind(index++, item.second);
    s.execute();
}

// The procedures' inputs are P + the column's name.
QHash<QString, db::Value> procedureInputs(const ColumnValues &row)
{
    QHash<QString, db::Value> inputs;
    for (const auto &item : row.items())
        inputs.insert(QLatin1Char('P') + item.first, item.second);
    return inputs;
}

ColumnValues keyed(int empresa, int filial, int id)
{
    ColumnValues key;
    key.set(QStringLiteral("ID_EMPRESA"), empresa);
    key.set(QStringLiteral("ID_FILIAL"), filial);
    key.set(QStringLiteral("ID_LANCAMENTO"), id);
    return key;
}

ColumnValues joined(ColumnValues first, const ColumnValues &second)
{
    for (const auto &item : second.items())
        first.set(item.first, item.second);
    return first;
}

} // namespace

void ColumnValues::set(const QString &column, const db::Value &value)
{
    const QString name = column.toUpper();
    for (auto &item : m_items) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    m_items.append({name, value});
}

EntryLine::EntryLine(int tax, const QString &cfop)
{
    set("ID_IMPOSTO", tax);
    if (!cfop.isEmpty())
        set("ID_CODIGO_FISCAL", cfop);
}

EntryLine &EntryLine::set(const char *column, const db::Value &v)
{
    m_columns.set(QString::fromLatin1(column), v);
    return *this;
}

EntryDocument::EntryDocument(int id) : m_id(id) {}

EntryDocument &EntryDocument::branch(int filial, int empresa)
{
    m_filial = filial;
    m_empresa = empresa;
    return *this;
}

EntryDocument &EntryDocument::kind(const QString &especie, const QString &serie)
{
    set("LA_ESPECIE", especie);
    return set("LA_SERIE", serie);
}

EntryDocument &EntryDocument::set(const char *column, const db::Value &v)
{
    m_header.set(QString::fromLatin1(column), v);
    return *this;
}

EntryDocument &EntryDocument::line(const EntryLine &l)
{
    m_lines.append(l);
    return *this;
}

int EntryDocument::insert(db::Connection &c) const
{
    requireId("insert");
    insertRow(c, QStringLiteral("LANCAMENTO_ENTRADA"), joined(keyed(m_empresa, m_filial, m_id), m_header));
    insertLinesOf(c, m_id);
    return m_id;
}

int EntryDocument::post(db::Connection &c) const
{
    const ColumnValues header = joined(keyed(m_empresa, m_filial, m_id), m_header);
    const int id = int(db::callProcedure(c, QStringLiteral("SP_INSERT_LANCAMENTO_ENTRADA"), procedureInputs(header))
                           .value(QStringLiteral("RID_LANCAMENTO"))
                           .toInt());
    postLinesOf(c, id);
    return id;
}

void EntryDocument::insertLines(db::Connection &c) const
{
    requireId("insertLines");
    insertLinesOf(c, m_id);
}

void EntryDocument::postLines(db::Connection &c) const
{
    requireId("postLines");
    postLinesOf(c, m_id);
}

void EntryDocument::requireId(const char *what) const
{
    if (m_id == 0)
        throw std::logic_error(std::string("EntryDocument::") + what + " needs the document's id");
}

void EntryDocument::insertLinesOf(db::Connection &c, int id) const
{
    for (const EntryLine &l : m_lines)
        insertRow(c, QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), joined(keyed(m_empresa, m_filial, id), l.columns()));
}

void EntryDocument::postLinesOf(db::Connection &c, int id) const
{
    for (const EntryLine &l : m_lines)
        db::callProcedure(c, QStringLiteral("SP_INSERT_ITEM_ENTRADA"),
                          procedureInputs(joined(keyed(m_empresa, m_filial, id), l.columns())));
}

} // namespace testrows
