#pragma once
// RecordSpool, RecentRecords: records (the pages of a preview, the rows of a list) written one
// after another to a temporary file as they are made, an offset each kept in memory, and read
// back by number when they are asked for; the few decoded last asked stay at hand. What is shown
// a piece at a time holds those pieces, not the whole.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <memory>
#include <vector>

class QTemporaryFile;

class RecordSpool
{
public:
    RecordSpool();
    ~RecordSpool();
    RecordSpool(const RecordSpool &) = delete;
    RecordSpool &operator=(const RecordSpool &) = delete;

    // Adds a record at the end; false (errorString() says why) when the temporary file cannot
    // be made or written. The file buffers what it is given: a write it fails to finish is told
    // by the next read.
    bool append(const QByteArray &record);
    // Record `index` (from 0) into `record`; false when it cannot be read back.
    bool read(int index, QByteArray &record) const;
    int count() const { return int(m_offsets.size()); }
    QString errorString() const { return m_error; }
    // Drops every record (the file goes with them).
    void clear();

private:
    std::unique_ptr<QTemporaryFile> m_file;
    std::vector<qint64> m_offsets;   // where each record starts; the next one's start ends it
    qint64 m_end = 0;
    mutable bool m_unflushed = false;
    mutable QString m_error;
};

// The last few decoded records asked for, the most recent last.
template <typename T>
class RecentRecords
{
public:
    explicit RecentRecords(size_t size) : m_size(std::max<size_t>(1, size)) {}

    std::shared_ptr<const T> find(int index)
    {
        auto hit = std::find_if(m_items.begin(), m_items.end(), [index](const Item &i) { return i.index == index; });
        if (hit == m_items.end())
            return {};
        std::rotate(hit, hit + 1, m_items.end());
        return m_items.back().value;
    }
    void add(int index, std::shared_ptr<const T> value)
    {
        if (m_items.size() >= m_size)
            m_items.erase(m_items.begin());
        m_items.push_back({index, std::move(value)});
    }
    void clear() { m_items.clear(); }

private:
    struct Item
    {
        int index;
        std::shared_ptr<const T> value;
    };
    size_t m_size;
    std::vector<Item> m_items;
};
