#include "framework/dataset/SqlQuery.h"
#include "framework/db/StatementBatch.h"

#include "framework/db/DbError.h"

db::Value toDbValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return db::Value();
    // The common types of a record's fields read directly, without Qt's general conversion.
    switch (v.typeId()) {
    case QMetaType::Int: return db::Value(static_cast<long long>(*static_cast<const int *>(v.constData())));
    case QMetaType::LongLong: return db::Value(static_cast<long long>(*static_cast<const qlonglong *>(v.constData())));
    case QMetaType::QString: return db::Value(*static_cast<const QString *>(v.constData()));
    default: break;
    }
    if (v.metaType() == QMetaType::fromType<Money>())
        return db::Value(v.value<Money>());
    switch (v.typeId()) {
    case QMetaType::Bool: return db::Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return db::Value(static_cast<long long>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return db::Value(v.toDouble());
    case QMetaType::QString: return db::Value(v.toString());
    case QMetaType::QDate: return db::Value(v.toDate());
    case QMetaType::QTime: return db::Value(v.toTime());
    case QMetaType::QDateTime: return db::Value(v.toDateTime());
    case QMetaType::QByteArray: return db::Value(v.toByteArray());
    default: return db::Value(v.toString());
    }
}

QVariant fromDbValue(const db::Value &v)
{
    switch (v.type()) {
    case db::Value::Type::Null: return QVariant();
    case db::Value::Type::Bool: return v.toBool();
    case db::Value::Type::Int: return QVariant(qlonglong(v.toInt()));
    case db::Value::Type::Decimal: return QVariant::fromValue(v.toMoney());
    case db::Value::Type::Double: return v.toDouble();
    case db::Value::Type::String: return v.toString();
    case db::Value::Type::Date: return v.toDate();
    case db::Value::Type::Time: return v.toTime();
    case db::Value::Type::DateTime: return v.toDateTime();
    case db::Value::Type::Bytes: return v.toBytes();
    }
    return QVariant();
}

QVariant fromDbValue(const db::Value &v, FieldType type)
{
    if (v.isNull())
        return QVariant();
    if (fieldtypes::isText(type))
        return v.toString();
    if (fieldtypes::isBinary(type))
        return v.toBytes();
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: return v.toInt32();
    case FieldType::LargeInt: return QVariant(qlonglong(v.toInt()));
    case FieldType::Boolean: return v.toBool();
    case FieldType::Float: return v.toDouble();
    case FieldType::Currency:
    case FieldType::Bcd: return QVariant::fromValue(v.toMoney());
    case FieldType::Date: return v.toDate();
    case FieldType::Time: return v.toTime();
    case FieldType::DateTime: return v.toDateTime();
    default: return fromDbValue(v);
    }
}

FieldType fieldTypeOf(const db::ColumnInfo &c)
{
    using T = db::ColumnInfo::Type;
    switch (c.type) {
    case T::Smallint: return c.scale > 0 ? FieldType::Bcd : FieldType::SmallInt;
    case T::Integer: return c.scale > 0 ? FieldType::Bcd : FieldType::Integer;
    case T::Bigint: return c.scale > 0 ? FieldType::Bcd : FieldType::LargeInt;
    case T::Numeric: return c.scale > 0 ? FieldType::Bcd : FieldType::LargeInt;
    case T::Float:
    case T::Double: return FieldType::Float;
    // CHAR columns are plain text fields: screens, searches and checks treat every text
    // column alike, whatever its declared type.
    case T::Char:
    case T::Varchar: return c.binaryText ? FieldType::Bytes : FieldType::String;
    case T::Date: return FieldType::Date;
    case T::Time: return FieldType::Time;
    case T::Timestamp: return FieldType::DateTime;
    case T::TextBlob: return FieldType::Memo;
    case T::Blob: return FieldType::Blob;
    case T::Boolean: return FieldType::Boolean;
    default: return FieldType::Unknown;
    }
}

// ---------------------------------------------------------------- SqlQuery

SqlQuery::SqlQuery(db::Connection *connection, QObject *parent)
    : MemoryDataSet(parent), m_conn(connection)
{
}

SqlQuery::~SqlQuery() = default;

void SqlQuery::setConnection(db::Connection *c)
{
    if (c == m_conn)
        return;
    close();
    m_stmt = m_prevStmt = nullptr;
    m_stmtText.clear();
    m_prevStmtText.clear();
    m_executed = nullptr;
    m_prepared.clear();
    m_conn = c;
}

void SqlQuery::setSql(const QString &text)
{
    m_sql = text.split(QLatin1Char('\n'));
    m_text = text;
    m_textValid = true;
}

void SqlQuery::setSql(const QStringList &lines, const QString &text)
{
    m_sql = lines;
    m_text = text;
    m_textValid = true;
}

const QString &SqlQuery::sqlText() const
{
    if (!m_textValid) {
        m_text = m_sql.join(QLatin1Char('\n'));
        m_textValid = true;
    }
    return m_text;
}

void SqlQuery::setParam(const QString &name, const db::Value &value, QueryParam::Match match)
{
    for (QueryParam &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            p.match = match;
            return;
        }
    }
    m_params.append({name, value, match});
}

db::Value SqlQuery::param(const QString &name) const
{
    for (const QueryParam &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    return db::Value();
}

bool SqlQuery::hasParam(const QString &name) const
{
    for (const QueryParam &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void SqlQuery::clearSql()
{
    close();
    // Let go, not emptied in place: the lines are usually shared with a builder's kept text, and
    // emptying a shared list would allocate a copy of its size first.
    m_sql = QStringList();
    m_text = QString();
    m_textValid = true;
    m_params.clear();
}

db::Statement &SqlQuery::statement()
{
    if (!m_conn)
        throw DataSetError(QStringLiteral("Consulta sem conexão com o banco de dados"));
    const QString &text = sqlText();
    // A builder that reuses its text hands over the very same string: no need to look it up.
    // (The texts kept hold their buffers: the same buffer is the same text.)
    if (m_stmt && text.constData() == m_stmtText.constData() && text.size() == m_stmtText.size())
        return *m_stmt;
    if (m_prevStmt && text.constData() == m_prevStmtText.constData() && text.size() == m_prevStmtText.size()) {
        std::swap(m_stmt, m_prevStmt);
        m_stmtText.swap(m_prevStmtText);
        return *m_stmt;
    }
    auto it = m_prepared.find(text);
    if (it == m_prepared.end()) {
        if (m_prepared.size() >= 16) {
            m_prepared.clear();   // a query that keeps changing its text keeps only recent ones
            m_executed = nullptr;
            m_stmt = m_prevStmt = nullptr;
            m_prevStmtText.clear();
        }
        it = m_prepared.insert(text, std::make_shared<db::Statement>(*m_conn, text));
    }
    m_prevStmt = m_stmt;
    m_prevStmtText.swap(m_stmtText);
    m_stmt = it->get();
    m_stmtText = text;
    return *m_stmt;
}

namespace {

bool isTextParam(const db::ColumnInfo &c)
{
    using T = db::ColumnInfo::Type;
    return c.type == T::Char || c.type == T::Varchar || c.type == T::TextBlob || c.type == T::Blob
        || c.type == T::Null || c.type == T::Other;
}

// The column a generated parameter stands for, for messages: "ID_REPRESENTANTE1" names
// ID_REPRESENTANTE, "WID_CONTA" names ID_CONTA.
QString columnOfParam(const QString &name)
{
    QString n = name;
    while (!n.isEmpty() && n.back().isDigit())
        n.chop(1);
    return n.isEmpty() ? name : n;
}

const QueryParam *findParam(const QList<QueryParam> &params, const QString &name)
{
    for (const QueryParam &p : params)
        if (p.name == name)
            return &p;
    for (const QueryParam &p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// "%%" means the same as "%" in a LIKE pattern.
QString collapsePercents(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size());
    for (QChar c : pattern)
        if (!(c == QLatin1Char('%') && out.endsWith(QLatin1Char('%'))))
            out += c;
    return out;
}

// A text given for a parameter that is not a text (a number, a date), read as the Brazilian
// forms the screens use; a text that is no such value is refused naming the column.
db::Value textAsParamType(const db::ColumnInfo &info, const QString &text, const QString &column)
{
    QVariant parsed;
    if (!fieldtypes::parseText(fieldTypeOf(info), text, parsed))
        throw DataSetError(QStringLiteral("Valor inválido para o campo [%1]: \"%2\"").arg(column, text.left(60)));
    return toDbValue(parsed);
}

} // namespace

bool SqlQuery::bindParams(db::Statement &st)
{
    const QStringList &names = st.paramNames();
    const QList<QueryParam> &params = m_params;   // read only: never a copy of a shared list
    // With every marker named once (as the builders write them), marker i is names[i] and its
    // described type tells how a typed text must be read before it is bound.
    const bool oneToOne = names.size() == st.paramCount();
    bool possible = true;
    for (int i = 0; i < names.size(); ++i) {
        // The builders set the values in the order of the markers: try that place first.
        const QueryParam *qp = i < params.size() && params[i].name == names[i] ? &params[i]
                                                                                 : findParam(params, names[i]);
        static const db::Value none;
        const db::Value *v = qp ? &qp->value : &none;
        db::Value parsedValue;   // a text read as the parameter's type
        // The column a refused value is told under (named only when a message needs it).
        auto column = [&] { return qp && !qp->column.isEmpty() ? qp->column : columnOfParam(names[i]); };
        if (oneToOne && v->type() == db::Value::Type::String) {
            const db::ColumnInfo &info = st.paramInfo(i);
            const bool varText = info.type == db::ColumnInfo::Type::Char
                || info.type == db::ColumnInfo::Type::Varchar;
            if (varText && qp->match != QueryParam::Match::None && v->toString().size() > info.length) {
                // A searched text longer than the column: "=" can never hold, and neither can
                // LIKE when the pattern has more fixed characters than the column can store.
                QString text = v->toString();
                if (qp->match == QueryParam::Match::Like) {
                    text = collapsePercents(text);
                    const int fixed = int(text.size() - text.count(QLatin1Char('%')));
                    if (text.size() <= info.length) {
                        st.bind(i, db::Value(text));
                        continue;
                    }
                    if (fixed <= info.length)
                        throw DataSetError(QStringLiteral("Texto de pesquisa longo demais para o campo [%1]")
                                               .arg(column()));
                }
                possible = false;
                st.bind(i, db::Value());
                continue;
            }
            if (!isTextParam(info)) {
                parsedValue = textAsParamType(info, v->toString(), column());
                v = &parsedValue;
            }
        }
        if (oneToOne)
            st.bind(i, *v);
        else
            st.bind(names[i], *v);
    }
    return possible;
}

void SqlQuery::defineFields(const db::Statement &st)
{
    const int n = st.columnCount();
    bool same = fieldCount() == n;
    for (int i = 0; same && i < n; ++i)
        same = (field(i).fieldName() == st.column(i).name
                || field(i).fieldName().compare(st.column(i).name, Qt::CaseInsensitive) == 0)
            && field(i).dataType() == fieldTypeOf(st.column(i));
    if (same)
        return;   // keep the fields (and what the screen set on them) across re-opens
    clearFields();
    for (int i = 0; i < n; ++i) {
        const db::ColumnInfo &c = st.column(i);
        QString name = c.name;
        for (int k = 1; findField(name); ++k)
            name = c.name + QLatin1Char('_') + QString::number(k);
        DataField &f = addField(name, fieldTypeOf(c), c.type == db::ColumnInfo::Type::Char
                                        || c.type == db::ColumnInfo::Type::Varchar ? c.length : 0);
        if (c.scale > 0)
            f.setScale(c.scale > 4 ? 4 : c.scale);
        f.setRequired(!c.nullable);
    }
}

namespace {

// The connection's own short transactions made read-only for one open: the cursor of a query
// read as a grid needs then reads in a read-only read-committed transaction (started by the open,
// ended with the cursor).
class ReadOnlyOwnTransactions
{
public:
    explicit ReadOnlyOwnTransactions(db::Connection &c) : m_c(c), m_kept(c.autoTransactionOptions())
    {
        db::TransactionOptions options = m_kept;
        options.isolation = db::TransactionOptions::Isolation::ReadCommitted;
        options.readOnly = true;
        m_c.setAutoTransactionOptions(options);
    }
    ~ReadOnlyOwnTransactions()
    {
        try {
            m_c.setAutoTransactionOptions(m_kept);
        } catch (...) {
            // Building a parameter block the connection built before does not fail; a
            // destructor must not throw whatever happens.
        }
    }
    ReadOnlyOwnTransactions(const ReadOnlyOwnTransactions &) = delete;
    ReadOnlyOwnTransactions &operator=(const ReadOnlyOwnTransactions &) = delete;

private:
    db::Connection &m_c;
    const db::TransactionOptions m_kept;
};

} // namespace

std::vector<QVector<QVariant>> SqlQuery::readRows(db::Statement &st, int max)
{
    std::vector<QVector<QVariant>> rows;
    if (max > 0)
        rows.reserve(size_t(max));
    const int n = fieldCount();
    while ((max <= 0 || int(rows.size()) < max) && st.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = fromDbValue(st.value(i), field(i).dataType());
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqlQuery::openData()
{
    closeCursor();
    db::Statement &st = statement();
    if (m_noRows || !bindParams(st)) {
        defineFields(st);   // the same columns, no rows
        return;
    }
    const bool inBatches = m_fetchBatch > 0 && !m_firstRowOnly && !m_conn->inTransaction();
    if (inBatches) {
        const ReadOnlyOwnTransactions readOnly(*m_conn);
        st.open();
    } else {
        st.open();
    }
    try {
        defineFields(st);
        if (inBatches) {
            for (QVector<QVariant> &row : readRows(st, m_fetchBatch))
                appendLoadedRow(std::move(row));
            if (st.isActive())
                m_cursor = m_prepared.value(m_stmtText);
            return;
        }
        const int n = fieldCount();
        while (st.next()) {
            QVector<QVariant> row(n);
            for (int i = 0; i < n; ++i)
                row[i] = fromDbValue(st.value(i), field(i).dataType());
            appendLoadedRow(std::move(row));
            if (m_firstRowOnly) {
                st.close();
                break;
            }
        }
    } catch (...) {
        m_cursor.reset();
        try {
            st.close();
        } catch (...) {
        }
        throw;
    }
}

bool SqlQuery::canFetchMore() const
{
    return m_cursor && m_cursor->isActive() && isActive();
}

int SqlQuery::fetchMore()
{
    if (!canFetchMore())
        return 0;
    // Kept alive while it reads, whatever a handler of the new rows does to the query.
    const std::shared_ptr<db::Statement> cursor = m_cursor;
    std::vector<QVector<QVariant>> rows;
    try {
        rows = readRows(*cursor, m_fetchBatch > 0 ? m_fetchBatch : 0);
    } catch (...) {
        m_cursor.reset();   // the statement closed its cursor as it failed
        throw;
    }
    if (!cursor->isActive())
        m_cursor.reset();   // read to its end
    const int n = int(rows.size());
    appendLoadedRows(std::move(rows));
    return n;
}

void SqlQuery::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

void SqlQuery::closeCursor()
{
    if (!m_cursor)
        return;
    const std::shared_ptr<db::Statement> cursor = std::move(m_cursor);
    try {
        cursor->close();
    } catch (const db::DbError &) {
        // A read-only cursor that fails to close has nothing to lose: its handle is let go.
    }
}

void SqlQuery::doBeforeClose()
{
    closeCursor();
    MemoryDataSet::doBeforeClose();
}

void SqlQuery::openFirstRow()
{
    m_firstRowOnly = true;
    try {
        open();
    } catch (...) {
        m_firstRowOnly = false;
        throw;
    }
    m_firstRowOnly = false;
}

void SqlQuery::openEmpty()
{
    m_noRows = true;
    try {
        open();
    } catch (...) {
        m_noRows = false;
        throw;
    }
    m_noRows = false;
}

void SqlQuery::reopenEmpty(const std::function<void()> &whileClosed)
{
    m_noRows = true;
    try {
        reopen(whileClosed);
    } catch (...) {
        m_noRows = false;
        throw;
    }
    m_noRows = false;
}

void SqlQuery::execSQL()
{
    close();
    m_executed = nullptr;
    db::Statement &st = statement();
    if (!bindParams(st))
        return;
    if (m_writeBatch) {
        m_writeBatch->add(st);
        return;
    }
    st.execute();
    m_executed = &st;
}

void SqlQuery::execSQLLater()
{
    close();
    m_executed = nullptr;
    db::Statement &st = statement();
    if (bindParams(st))
        st.executeLater();
}

void SqlQuery::execSQL(const QVariant *const *values, int count)
{
    close();
    m_executed = nullptr;
    db::Statement &st = statement();
    if (count != st.paramCount() || st.paramNames().size() != count)
        throw DataSetError(QStringLiteral("Valores não correspondem aos parâmetros do comando (%1 valores, %2 parâmetros)")
                               .arg(count).arg(st.paramCount()));
    using T = db::ColumnInfo::Type;
    const std::vector<db::ColumnInfo> &infos = st.paramInfos();
    static const int moneyId = QMetaType::fromType<Money>().id();
    for (int i = 0; i < count; ++i) {
        const QVariant &v = *values[i];
        const db::ColumnInfo &info = infos[size_t(i)];
        const bool whole = info.type == T::Smallint || info.type == T::Integer || info.type == T::Bigint
            || info.type == T::Numeric;
        // The variant's own header: an empty variant is marked null there, and so is a null value
        // of the types below (none a pointer); others ask QVariant::isNull further down.
        const QVariant::DataPtr &d = v.data_ptr();
        if (d.is_null) {
            st.setNull(i);
            continue;
        }
        const int id = d.typeId();
        switch (id) {
        case QMetaType::Int:
            if (whole) {
                st.setInt(i, *static_cast<const int *>(v.constData()));
                continue;
            }
            break;
        case QMetaType::QString:
            if (info.type == T::Varchar && !info.binaryText) {
                st.setString(i, *static_cast<const QString *>(v.constData()));
                continue;
            }
            break;
        case QMetaType::QDate:
            if (info.type == T::Date) {
                st.setDate(i, *static_cast<const QDate *>(v.constData()));
                continue;
            }
            break;
        default:
            if (whole && id == moneyId) {
                st.setMoney(i, *static_cast<const Money *>(v.constData()));
                continue;
            }
            break;
        }
        if (!v.isValid() || v.isNull()) {
            st.setNull(i);
            continue;
        }
        const db::Value value = toDbValue(v);
        if (value.type() == db::Value::Type::String && !isTextParam(info))
            st.bind(i, textAsParamType(info, value.toString(), columnOfParam(st.paramNames().at(i))));
        else
            st.bind(i, value);
    }
    if (m_writeBatch) {
        m_writeBatch->add(st);
        return;
    }
    st.execute();
    m_executed = &st;
}

qint64 SqlQuery::rowsAffected() const
{
    return m_executed ? m_executed->rowsAffected() : 0;
}
