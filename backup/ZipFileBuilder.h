#pragma once
// ZipFileBuilder writes one standard zip file (deflate, with ZIP64 where an entry, an offset or
// the entry count passes the classic format's limits) from files on disk, compressing each file
// on several threads.
//
// A database file of several gigabytes took twenty minutes through one deflate stream at the
// library's default level. Here a file is cut into blocks that are deflated side by side, each
// primed with the 32 kB before it (so matches reach back across the cut as in one stream) and
// ended with a sync flush, which leaves it byte-aligned and not final; the blocks joined in
// order are one ordinary deflate stream, and their CRC-32s combine into the file's. Any unzip
// reads the result; nothing but the speed differs from a single-threaded writer.
//
// The file is written straight to the given path (the caller keeps it in a private folder until
// it is complete); a failed or cancelled build leaves a partial file there for the caller to drop.

#include "backup/BackupPlan.h"

#include <QList>
#include <QString>
#include <functional>

class ZipFileBuilder
{
public:
    // Deflate level 1: on database files seven to ten times the speed of zlib's default level
    // (6) on one thread, for an archive an eighth to a sixth larger (the bench backup_zip tells both).
    static constexpr int kDefaultLevel = 1;
    static constexpr qint64 kBlockSize = 1 << 20;

    int level = kDefaultLevel;
    int threads = 0;   // 0: the processors this process may run on, at most 8

    // Sizes and offsets from this value up are written in their ZIP64 form (tests lower it to
    // see the large-archive layout on small files).
    quint64 zip64Limit = 0xFFFFFFFFull;

    std::function<void(qint64 done, qint64 total)> onProgress;   // bytes of the sources read
    std::function<bool()> shouldCancel;                          // polled between blocks

    // The archive at `path` with the files in this order. On failure: false, and in `error`
    // the cause (a source that cannot be read names it; the archive's own write failures name
    // `shownName`, the file the user knows). A cancel gives cancelled() true.
    bool build(const QString &path, const QString &shownName, const QList<ZipEntrySource> &files, QString *error);

    bool cancelled() const { return m_cancelled; }

    static int defaultThreads();

private:
    bool m_cancelled = false;
};
