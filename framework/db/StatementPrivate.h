#pragma once
// Statement::Private, internal to the database layer: what a prepared statement holds (its
// handle, its messages' slots and buffers, its cursor and transaction), shared by the files that
// run it: Statement.cpp (binding, execution, reading) and StatementBatch.cpp (the writes sent in
// one block).

#include "framework/db/ConnectionPrivate.h"
#include "framework/db/FbStatus.h"
#include "framework/db/Statement.h"

#include <QHash>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

namespace db {

namespace detail {

// One item of a message as the statement's metadata describes it.
struct Slot
{
    unsigned type = 0;
    int subType = 0;
    int scale = 0;   // Firebird's (negative for decimals)
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned charset = 0;
};

// A statement's text cut at its '?' markers (outside literals, quoted names and comments).
QStringList cutAtMarkers(const QString &sql);

} // namespace detail

// What a batch keeps of one statement's text: its pieces between markers and its parameters'
// declarations (empty when one cannot be declared: the statement then runs alone).
struct StatementShape
{
    QStringList pieces;
    QStringList types;
    QStringList outputs;   // a procedure's outputs: PSQL takes them into variables of their types
    bool usable = false;
};

struct Statement::Private
{
    Connection &conn;
    bool connGone = false;
    QString sql;
    QString prepared;
    Kind kind = Kind::Other;

    Firebird::IStatement *stmt = nullptr;
    Firebird::IMessageMetadata *inMeta = nullptr;
    Firebird::IMessageMetadata *outMeta = nullptr;
    std::vector<detail::Slot> in, out;
    std::vector<uint64_t> inStore, outStore;   // 8-byte aligned message buffers
    std::vector<ColumnInfo> inInfo, cols;
    QHash<QString, int> colIndex;   // upper-case name -> first column with it
    QHash<QString, QVector<int>> paramPositions;
    QStringList paramNames;
    std::vector<int> blobParams;
    std::vector<std::optional<QByteArray>> blobIn;
    bool hasBlobOut = false;

    Firebird::IResultSet *rs = nullptr;
    Firebird::ITransaction *tra = nullptr;

    bool ownTra = false;
    bool hasRow = false;
    // Its handle went with a lost link (Connection.h): prepared again at the next run.
    bool revive = false;
    mutable std::vector<std::optional<QByteArray>> blobCache;
    mutable detail::FbStatus st;
    std::shared_ptr<const StatementShape> batchShape;   // made by the first StatementBatch::add

    explicit Private(Connection &c) : conn(c) {}

    unsigned char *inBuf() { return reinterpret_cast<unsigned char *>(inStore.data()); }
    unsigned char *outBuf() const { return reinterpret_cast<unsigned char *>(const_cast<uint64_t *>(outStore.data())); }

    // A statement whose handle went with a lost link takes a new one from its text on the
    // attachment made again; the same text on the same database describes the same messages, so
    // what was bound stays bound.
    void reviveIfLinkLost();
    Firebird::IAttachment *att() const;
    void prepare();
    void readSlots(Firebird::IMessageMetadata *m, std::vector<detail::Slot> &list, std::vector<ColumnInfo> *info);
    void setUpInputs();
    void setUpOutputs();
    void setNullFlag(int i);
    void checkIndex(int i) const;
    [[noreturn]] void doesNotFit(int i, const QString &what) const;
    void putInt(int i, int64_t v);
    void putDecimal(int i, const Decimal &d);

    // The name a refused value is told by: the parameter's, or its place for a "?".
    QString paramLabel(int i) const;

    // The database's texts are code page 1252: a character outside it is refused here, in
    // Portuguese, before the engine would answer "Cannot transliterate character". The screens
    // check their typed texts first, naming the field; this is the last guard of every value.
    void requireCodePage(int i, const QString &text) const;
    void putText(int i, const QString &text);
    void put(int i, const Value &v);
    void beginTransaction();

    // Ends the statement's own short transaction; the connection's is left alone.
    void endTransaction(bool commit);
    void closeCursorQuietly();
    void writeBlobs();
    QByteArray readBlob(int i) const;
    void loadBlobs();
    void checkColumn(int i) const;
    Value read(int i) const;
    void releaseAll();
};

} // namespace db
