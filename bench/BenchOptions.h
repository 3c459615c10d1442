#pragma once
// What every benchmark takes and tells besides its ratio:
//  - its size: "--size N" (or "--size=N") anywhere on the command line sets how many documents
//    (rows, files) a month holds, so the same program runs at 10k, 100k and 1M; the other
//    arguments keep their places;
//  - the peak of its memory: PeakMemory marks where a job starts (the process's peak is set back
//    to what it holds now) and prints "<name>_peak_mb=<the job's peak>" and the growth over the
//    start, in MB of resident memory, read from the kernel's own counters;
//  - where a job's time went: CpuMs, the CPU time of a clock (this thread's, this process's, or
//    another process's, such as the private server's: PrivateServer::cpuClock).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <time.h>

struct BenchArgs
{
    int size = 0;            // documents of the month, or the default given
    QStringList positional;  // the other arguments, in their order
};

inline BenchArgs ParseBenchArgs(int argc, char **argv, int defaultSize)
{
    BenchArgs args;
    args.size = defaultSize;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--size" && i + 1 < argc)
            args.size = std::max(1, std::atoi(argv[++i]));
        else if (a.startsWith("--size="))
            args.size = std::max(1, a.mid(7).toInt());
        else
            args.positional << QString::fromLocal8Bit(a);
    }
    return args;
}

namespace benchmemory {

// A line of /proc/self/status ("VmRSS:   12345 kB") in MB; 0 where the kernel does not tell.
inline double StatusMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace benchmemory

class PeakMemory
{
public:
    // Sets the process's peak back to its present size (Linux: "5" to clear_refs).
    PeakMemory()
    {
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
        m_startMb = benchmemory::StatusMb("VmRSS");
    }
    double startMb() const { return m_startMb; }
    double peakMb() const { return benchmemory::StatusMb("VmHWM"); }
    double addedMb() const { return peakMb() - m_startMb; }
    // "<name>_peak_mb=…" (the whole process's peak since the mark) and the job's growth.
    void print(const char *name) const
    {
        std::printf("%s_added_mb=%.0f\n", name, addedMb());
        std::printf("%s_peak_mb=%.0f\n", name, peakMb());
    }

private:
    double m_startMb = 0;
};

// The CPU time so far, in ms, of a clock: CLOCK_THREAD_CPUTIME_ID (the calling thread),
// CLOCK_PROCESS_CPUTIME_ID (the whole process) or another process's CPU clock.
inline double CpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
