#pragma once
// TLoadSintegra: reads a SINTEGRA file into one list of records per type (SintegraRecords.h).
// It parses and does not judge the file as a whole (no counts against record 90, no order, no
// line length); lines of types it does not know (56, 60D, 61R, 76, 77, 85, 86, 88 ...) and
// empty lines are passed over silently. CR LF and LF both end a line.
//
//   TLoadSintegra load;
//   load.LoadFromFile(path);          // SysError when the file cannot be read
//   for (const auto &r : load.Registros50()) use(r->CNPJ());

#include "fiscal/declarations/SintegraRecords.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

template <class R>
using SintegraList = std::vector<std::unique_ptr<R>>;

class TLoadSintegra
{
public:
    TLoadSintegra();
    ~TLoadSintegra();

    // A month's file of a large taxpayer is a few megabytes; a file this size is no month's file.
    static constexpr qint64 MaxFileBytes = 100 * 1024 * 1024;

    // The record a line is, as LoadLines takes it; null for a line of a type it passes over.
    static std::unique_ptr<TSintegraRecord> RecordOf(const QString &line);

    // One line of the file: its text, its number (the first is 1), the record it is (null when
    // the reader passes over its type), and how far the reading got (bytes of the file's size).
    struct Line
    {
        const QString &text;
        int number;
        const TSintegraRecord *record;
        qint64 bytesRead, size;
    };
    // Reads the file line by line in code page 1252 without holding it: visit answers false to
    // stop. A file above MaxFileBytes is refused before a line is read (SysError naming its size
    // and the limit), as is one that cannot be opened.
    static void ReadEach(const QString &fileName, const std::function<bool(const Line &)> &visit);

    // Every call starts new lists: a second file does not add to the first's.
    void LoadFromFile(const QString &fileName);
    // The same from lines already read.
    void LoadLines(const QStringList &lines);

    const SintegraList<TSintegraReg10> &Registros10() const { return m_10; }
    const SintegraList<TSintegraReg50> &Registros50() const { return m_50; }
    const SintegraList<TSintegraReg51> &Registros51() const { return m_51; }
    const SintegraList<TSintegraReg53> &Registros53() const { return m_53; }
    const SintegraList<TSintegraReg60A> &Registros60A() const { return m_60A; }
    const SintegraList<TSintegraReg61> &Registros61() const { return m_61; }
    const SintegraList<TSintegraReg70> &Registros70() const { return m_70; }
    // How many records of each type were read, by type ("10", "60M" ...); the lists above plus
    // those the importer does not use.
    int Count(const QString &type) const;
    // The records of any type in file order (for tests and round trips).
    const std::vector<const TSintegraRecord *> &All() const { return m_all; }

private:
    void clear();

    SintegraList<TSintegraReg10> m_10;
    SintegraList<TSintegraReg11> m_11;
    SintegraList<TSintegraReg50> m_50;
    SintegraList<TSintegraReg51> m_51;
    SintegraList<TSintegraReg53> m_53;
    SintegraList<TSintegraReg54> m_54;
    SintegraList<TSintegraReg55> m_55;
    SintegraList<TSintegraReg60A> m_60A;
    SintegraList<TSintegraReg60M> m_60M;
    SintegraList<TSintegraReg60R> m_60R;
    SintegraList<TSintegraReg61> m_61;
    SintegraList<TSintegraReg70> m_70;
    SintegraList<TSintegraReg71> m_71;
    SintegraList<TSintegraReg74> m_74;
    SintegraList<TSintegraReg75> m_75;
    SintegraList<TSintegraReg90> m_90;
    std::vector<const TSintegraRecord *> m_all;
};
