#pragma once
// What every benchmark takes and tells besides its ratio:
//  - its size: "--size N" (or "--size=N") anywhere on the command line sets how many documents
//    (rows, files) a month holds, so the same program runs at 10k, 100k and 1M; the other
//    arguments keep their places;
//  - the peak of its memory: PeakMemory marks where a job starts (the process's peak is set back
//    to what it holds now) and prints "<name>_peak_mb=<the job's peak>" and the growth over the
//    start, in MB of resident memory, read from the kernel's own counters;
//  - where a job's time went: CpuMs, the CPU time of a clock (this thread's, this process's, or
//    another process's, such as the private server's: PrivateServer::cpuClock);
//  - how its rounds add up to one ratio: MedianOf.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <vector>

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

// The median of a run's rounds (or pairs of blocks), each round's own system ÷ raw ratio: a
// round's two paths follow each other, so that a moment when the machine runs faster or slower
// weighs on both alike. On a shared machine a core at times runs at twice its usual speed for a
// while; each path's fastest round would then compare one path's lucky moment with the other's
// ordinary one. 0 for no rounds.
inline double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}
