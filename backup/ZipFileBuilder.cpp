#include "backup/ZipFileBuilder.h"

#include "backup/BackupErrors.h"
#include "backup/CheckedFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kWindow = 32768;   // how far back a deflate match may reach

// Little-endian fields of the zip headers.
void put16(std::string &b, quint64 v)
{
    b.push_back(char(v & 0xFF));
    b.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string &b, quint64 v)
{
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}
void put64(std::string &b, quint64 v)
{
    put32(b, v & 0xFFFFFFFFull);
    put32(b, v >> 32);
}

// One block of a file: read by the builder, deflated and summed by a worker.
struct Block
{
    std::vector<unsigned char> dictionary;   // the up to 32 kB of the file just before it
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    bool last = false;                       // ends the file's deflate stream
    uLong crc = 0;
    bool ready = false;
    bool failed = false;
};

void deflateBlock(z_stream &z, bool streamOk, Block &b)
{
    b.crc = crc32(0L, b.input.data(), uInt(b.input.size()));
    if (!streamOk || deflateReset(&z) != Z_OK
        || (!b.dictionary.empty()
            && deflateSetDictionary(&z, b.dictionary.data(), uInt(b.dictionary.size())) != Z_OK)) {
        b.failed = true;
        return;
    }
    const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
    b.output.resize(deflateBound(&z, uLong(b.input.size())) + 64);
    z.next_in = b.input.data();
    z.avail_in = uInt(b.input.size());
    size_t have = 0;
    for (;;) {
        z.next_out = b.output.data() + have;
        z.avail_out = uInt(b.output.size() - have);
        const int r = deflate(&z, flush);
        have = b.output.size() - z.avail_out;
        // A sync flush is complete once the input is used up with room left over.
        if (b.last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            break;
        if (r != Z_OK && r != Z_BUF_ERROR) {
            b.failed = true;
            return;
        }
        b.output.resize(b.output.size() * 2);
    }
    b.output.resize(have);
}

// Worker threads, each with its own deflate stream, taking blocks in the order given.
class DeflatePool
{
public:
    DeflatePool(int threads, int level)
    {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this, level] { work(level); });
    }
    ~DeflatePool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread &t : m_workers)
            t.join();
    }
    DeflatePool(const DeflatePool &) = delete;
    DeflatePool &operator=(const DeflatePool &) = delete;

    void submit(std::shared_ptr<Block> block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(block));
        }
        m_wake.notify_one();
    }
    void waitFor(const Block &block)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return block.ready; });
    }

private:
    void work(int level)
    {
        z_stream z{};
        const bool streamOk = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    break;
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            deflateBlock(z, streamOk, *block);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                block->ready = true;
            }
            m_done.notify_all();
        }
        if (streamOk)
            deflateEnd(&z);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::shared_ptr<Block>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// The archive file, written in order, with the position of the next byte.
class ArchiveOutput
{
public:
    ~ArchiveOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_errno = m_fd < 0 ? errno : 0;
        return m_fd >= 0;
    }
    bool write(const void *data, size_t size)
    {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : ENOSPC;
                return false;
            }
            p += n;
            size -= size_t(n);
            m_pos += quint64(n);
        }
        return true;
    }
    bool write(const std::string &b) { return write(b.data(), b.size()); }
    bool writeAt(quint64 offset, const std::string &b)
    {
        if (::pwrite(m_fd, b.data(), b.size(), off_t(offset)) != ssize_t(b.size())) {
            m_errno = errno ? errno : ENOSPC;
            return false;
        }
        return true;
    }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            m_errno = errno;
            return false;
        }
        return true;
    }
    quint64 pos() const { return m_pos; }
    int error() const { return m_errno; }

private:
    int m_fd = -1;
    quint64 m_pos = 0;
    int m_errno = 0;
};

// Reads up to size bytes, short only at the end of the file; -1 on a read error.
ssize_t readFull(int fd, unsigned char *data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

// The MS-DOS date and time of the zip headers, in local time as unzip expects it.
void dosTime(time_t t, quint16 *time, quint16 *date)
{
    struct tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;   // 1980-01-01
        return;
    }
    *time = quint16((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *date = quint16(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Bits 1 and 2 of the flags tell how hard deflate worked (listings show it as "superfast").
quint16 deflateOptionFlags(int level)
{
    if (level == 1)
        return 0x6;
    if (level == 2)
        return 0x4;
    return level >= 8 ? 0x2 : 0;
}

struct WrittenEntry
{
    std::string name;
    quint16 flags = 0;
    quint16 time = 0, date = 0;
    quint32 mode = 0;
    quint32 crc = 0;
    quint64 size = 0, compressedSize = 0, offset = 0;
    bool zip64Local = false;
};

constexpr quint16 kVersionDeflate = 20;
constexpr quint16 kVersionZip64 = 45;
constexpr quint16 kMadeOnUnix = 3 << 8;
constexpr quint16 kFlagUtf8 = 1 << 11;

// The local header of an entry whose CRC and sizes are not known yet (zeros, filled in once its
// data is written; their ZIP64 field too when the entry may pass the limit).
std::string localHeader(const WrittenEntry &e)
{
    std::string local;
    put32(local, 0x04034b50);
    put16(local, e.zip64Local ? kVersionZip64 : kVersionDeflate);
    put16(local, e.flags);
    put16(local, Z_DEFLATED);
    put16(local, e.time);
    put16(local, e.date);
    put32(local, 0);
    put32(local, e.zip64Local ? 0xFFFFFFFFu : 0);
    put32(local, e.zip64Local ? 0xFFFFFFFFu : 0);
    put16(local, e.name.size());
    put16(local, e.zip64Local ? 20 : 0);
    local += e.name;
    if (e.zip64Local) {
        put16(local, 0x0001);
        put16(local, 16);
        put64(local, 0);
        put64(local, 0);
    }
    return local;
}

// An entry's record of the central directory: the classic fields, and those past the limit in
// a ZIP64 field (in its fixed order: size, compressed size, offset).
std::string centralHeader(const WrittenEntry &e, quint64 zip64Limit)
{
    const bool bigSize = e.size >= zip64Limit;
    const bool bigCompressed = e.compressedSize >= zip64Limit;
    const bool bigOffset = e.offset >= zip64Limit;
    std::string extra;
    if (bigSize || bigCompressed || bigOffset) {
        put16(extra, 0x0001);
        put16(extra, 8 * (int(bigSize) + int(bigCompressed) + int(bigOffset)));
        if (bigSize)
            put64(extra, e.size);
        if (bigCompressed)
            put64(extra, e.compressedSize);
        if (bigOffset)
            put64(extra, e.offset);
    }
    const quint16 version = (e.zip64Local || !extra.empty()) ? kVersionZip64 : kVersionDeflate;
    std::string h;
    put32(h, 0x02014b50);
    put16(h, kMadeOnUnix | version);
    put16(h, version);
    put16(h, e.flags);
    put16(h, Z_DEFLATED);
    put16(h, e.time);
    put16(h, e.date);
    put32(h, e.crc);
    put32(h, bigCompressed ? 0xFFFFFFFFull : e.compressedSize);
    put32(h, bigSize ? 0xFFFFFFFFull : e.size);
    put16(h, e.name.size());
    put16(h, extra.size());
    put16(h, 0);   // comment
    put16(h, 0);   // disk
    put16(h, 0);   // internal attributes
    put32(h, e.mode);
    put32(h, bigOffset ? 0xFFFFFFFFull : e.offset);
    h += e.name;
    h += extra;
    return h;
}

// The end of the archive for `count` entries whose directory of `directorySize` bytes starts at
// `directoryOffset` and ends at `endOffset`: the ZIP64 end records first where anything passes
// the classic limits.
std::string endRecords(quint64 count, quint64 directoryOffset, quint64 directorySize, quint64 endOffset,
                       quint64 zip64Limit)
{
    const bool zip64End = count >= std::min<quint64>(0xFFFF, zip64Limit) || directorySize >= zip64Limit
                          || directoryOffset >= zip64Limit;
    std::string end;
    if (zip64End) {
        put32(end, 0x06064b50);
        put64(end, 44);   // the record's size after this field
        put16(end, kMadeOnUnix | kVersionZip64);
        put16(end, kVersionZip64);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryOffset);
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, endOffset);
        put32(end, 1);
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, zip64End ? 0xFFFF : count);
    put16(end, zip64End ? 0xFFFF : count);
    put32(end, zip64End ? 0xFFFFFFFFull : directorySize);
    put32(end, zip64End ? 0xFFFFFFFFull : directoryOffset);
    put16(end, 0);   // comment
    return end;
}

// A source file's entry as far as its header goes: name, flags, time, mode and where it starts.
WrittenEntry entryFor(const ZipEntrySource &f, const struct stat &st, int level, quint64 offset, quint64 zip64Limit)
{
    WrittenEntry e;
    const QByteArray name = f.entryName.toUtf8();
    e.name.assign(name.constData(), size_t(name.size()));
    e.flags = std::any_of(e.name.begin(), e.name.end(), [](char c) { return (unsigned char)c >= 0x80; })
                  ? kFlagUtf8 : 0;
    e.flags |= deflateOptionFlags(level);
    dosTime(st.st_mtime, &e.time, &e.date);
    // The file's mode travels with it, so a restore gives the database its own mode back.
    e.mode = quint32(st.st_mode) << 16;
    e.offset = offset;
    // Deflate may grow data by a few bytes in 64 kB; a file near the limit gets the ZIP64 sizes
    // in its local header too, since they are written before its data is known.
    const quint64 statSize = quint64(st.st_size);
    e.zip64Local = statSize + statSize / 256 + 65536 >= zip64Limit;
    return e;
}

// The blocks of one file on their way through the deflate pool, at most `inFlightLimit` at a
// time, written in order; blocks are used again (a fresh megabyte per block costs page faults
// that the threads then wait on each other for).
class FileDeflater
{
public:
    enum class Result { Done, Failed, WriteFailed, Stopped };

    FileDeflater(ArchiveOutput &out, DeflatePool &pool, size_t inFlightLimit)
        : m_out(out), m_pool(pool), m_inFlightLimit(inFlightLimit) {}

    // The data of the file open at `fd` into the archive, its CRC and sizes into `e`.
    // afterBlock(bytes read) is told after each block written and stops the file when false.
    Result write(int fd, const QString &sourcePath, WrittenEntry &e, const std::function<bool(qint64)> &afterBlock,
                 QString *error)
    {
        std::deque<std::shared_ptr<Block>> inFlight;
        std::vector<unsigned char> tail;   // the last 32 kB read, the next block's dictionary
        bool endOfFile = false;
        uLong crc = crc32(0L, Z_NULL, 0);
        while (!endOfFile || !inFlight.empty()) {
            while (!endOfFile && inFlight.size() < m_inFlightLimit) {
                std::shared_ptr<Block> block = nextBlock();
                block->input.resize(size_t(ZipFileBuilder::kBlockSize));
                const ssize_t n = readFull(fd, block->input.data(), block->input.size());
                if (n < 0) {
                    *error = QStringLiteral("Não foi possível ler %1: %2").arg(sourcePath, SorvikSystemError(errno));
                    return Result::Failed;
                }
                block->input.resize(size_t(n));
                // A short read is the end; a file ending on a block's edge gets an empty last block.
                block->last = endOfFile = n < ZipFileBuilder::kBlockSize;
                block->dictionary = tail;
                keepWindow(tail, block->input);
                m_pool.submit(block);
                inFlight.push_back(std::move(block));
            }
            std::shared_ptr<Block> block = std::move(inFlight.front());
            inFlight.pop_front();
            m_pool.waitFor(*block);
            if (block->failed) {
                *error = QStringLiteral("Não foi possível compactar %1: falta memória").arg(sourcePath);
                return Result::Failed;
            }
            if (!m_out.write(block->output.data(), block->output.size()))
                return Result::WriteFailed;
            crc = crc32_combine(crc, block->crc, z_off_t(block->input.size()));
            e.size += block->input.size();
            e.compressedSize += block->output.size();
            const qint64 read = qint64(block->input.size());
            m_spare.push_back(std::move(block));
            if (!afterBlock(read))
                return Result::Stopped;
        }
        e.crc = quint32(crc);
        return Result::Done;
    }

private:
    std::shared_ptr<Block> nextBlock()
    {
        if (m_spare.empty())
            return std::make_shared<Block>();
        std::shared_ptr<Block> block = std::move(m_spare.back());
        m_spare.pop_back();
        block->ready = block->failed = false;
        return block;
    }
    // The last 32 kB of what was read so far, from the window before and the block just read.
    static void keepWindow(std::vector<unsigned char> &tail, const std::vector<unsigned char> &input)
    {
        if (input.size() >= kWindow) {
            tail.assign(input.end() - kWindow, input.end());
        } else {
            tail.insert(tail.end(), input.begin(), input.end());
            if (tail.size() > kWindow)
                tail.erase(tail.begin(), tail.end() - kWindow);
        }
    }

    ArchiveOutput &m_out;
    DeflatePool &m_pool;
    size_t m_inFlightLimit;
    std::vector<std::shared_ptr<Block>> m_spare;
};

} // namespace

int ZipFileBuilder::defaultThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : int(std::thread::hardware_concurrency());
    return std::clamp(cpus, 1, 8);
}

bool ZipFileBuilder::build(const QString &path, const QString &shownName, const QList<ZipEntrySource> &files,
                           QString *error)
{
    m_cancelled = false;
    ArchiveOutput out;
    if (!out.open(path)) {
        *error = CheckedFile::failureText(shownName, out.error());
        return false;
    }
    const auto writeFailed = [&] {
        *error = CheckedFile::failureText(shownName, out.error());
        return false;
    };
    const auto cancelRequested = [&] {
        if (shouldCancel && shouldCancel())
            m_cancelled = true;
        return m_cancelled;
    };

    qint64 total = 0;
    for (const ZipEntrySource &f : files)
        total += QFileInfo(f.sourcePath).size();
    qint64 done = 0;
    if (onProgress)
        onProgress(0, total);
    const auto afterBlock = [&](qint64 read) {
        done += read;
        if (onProgress)
            onProgress(std::min(done, total), total);
        return !cancelRequested();
    };

    const int workers = threads > 0 ? threads : defaultThreads();
    DeflatePool pool(workers, level);
    FileDeflater deflater(out, pool, size_t(workers) * 2 + 1);
    std::vector<WrittenEntry> written;

    for (const ZipEntrySource &f : files) {
        if (cancelRequested())
            return false;
        const int fd = ::open(QFile::encodeName(f.sourcePath).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(f.sourcePath, SorvikSystemError(errno));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        struct FdCloser
        {
            int fd;
            ~FdCloser() { ::close(fd); }
        } closer{fd};
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

        WrittenEntry e = entryFor(f, st, level, out.pos(), zip64Limit);
        if (!out.write(localHeader(e)))
            return writeFailed();
        switch (deflater.write(fd, f.sourcePath, e, afterBlock, error)) {
        case FileDeflater::Result::Done: break;
        case FileDeflater::Result::Failed: return false;
        case FileDeflater::Result::WriteFailed: return writeFailed();
        case FileDeflater::Result::Stopped: return false;
        }
        if (!e.zip64Local && (e.size >= zip64Limit || e.compressedSize >= zip64Limit)) {
            // Only a file that grew while it was read gets here: the databases are locked.
            *error = QStringLiteral("O arquivo %1 mudou de tamanho durante a cópia").arg(f.sourcePath);
            return false;
        }
        // The CRC and sizes over the zeros of the local header (its ZIP64 field's, past the name).
        std::string sums;
        put32(sums, e.crc);
        if (!e.zip64Local) {
            put32(sums, e.compressedSize);
            put32(sums, e.size);
        }
        if (!out.writeAt(e.offset + 14, sums))
            return writeFailed();
        if (e.zip64Local) {
            std::string sizes;
            put64(sizes, e.size);
            put64(sizes, e.compressedSize);
            if (!out.writeAt(e.offset + 30 + e.name.size() + 4, sizes))
                return writeFailed();
        }
        written.push_back(std::move(e));
    }

    const quint64 directoryOffset = out.pos();
    for (const WrittenEntry &e : written)
        if (!out.write(centralHeader(e, zip64Limit)))
            return writeFailed();
    const quint64 directorySize = out.pos() - directoryOffset;
    if (!out.write(endRecords(written.size(), directoryOffset, directorySize, out.pos(), zip64Limit)) || !out.close())
        return writeFailed();
    return true;
}
