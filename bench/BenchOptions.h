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
//  - how its rounds add up to one ratio: CompareInRounds (MedianOf underneath).
//
// A ratio's name says which way is better: "…_time_ratio" is the system's cost ÷ the raw path's
// for the same work (lower is better), "…_speed_ratio" the system's rate ÷ the raw path's (higher
// is better). A figure over a server counts the client's and the server's CPU and says so
// ("…_cpu_time_ratio").

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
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

// The wall time of a step, in ms (a session's opening, a first screenful).
inline double WallMs(const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    return t.nsecsElapsed() / 1e6;
}

// What a run cost: its wall time and its CPU time, in ms: the process's CPU (the embedded engine
// runs in it) and, where a server is counted, the server process's too.
struct RunCost
{
    double ms = 0;
    double cpuMs = 0;
    bool changed = false;   // the run's result is no longer the first one
};

// Measures a run: started at its making, restarted by restart() after what the run does not
// want counted; with a server's CPU clock (PrivateServer::cpuClock) the server's CPU is counted
// beside the process's.
class CostClock
{
public:
    explicit CostClock(std::optional<clockid_t> server = std::nullopt) : m_server(server) { restart(); }
    void restart()
    {
        m_wall.start();
        m_cpu = cpuNow();
    }
    RunCost cost() const { return {m_wall.nsecsElapsed() / 1e6, cpuNow() - m_cpu}; }

private:
    double cpuNow() const { return CpuMs(CLOCK_PROCESS_CPUTIME_ID) + (m_server ? CpuMs(*m_server) : 0); }

    std::optional<clockid_t> m_server;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// The cost of run(), with a server's CPU where one is given; `changed` set when check (if given)
// tells that the run's result is no longer the first one (checked outside the measure).
inline RunCost Measured(const std::function<void()> &run, std::optional<clockid_t> server = std::nullopt,
                        const std::function<bool()> &check = {})
{
    CostClock clock(server);
    run();
    RunCost c = clock.cost();
    c.changed = check && !check();
    return c;
}

// The two paths of a comparison measured round by round (see CompareInRounds): each round's cost
// of each path and the round's own system ÷ raw ratios, in wall time and in CPU time.
struct RoundsComparison
{
    std::vector<RunCost> system, raw;
    std::vector<double> ratios, cpuRatios;
    bool failed = false;   // a path told that its result changed
    // The median of the rounds' own system ÷ raw wall times: lower is better.
    double timeRatio() const { return MedianOf(ratios); }
    // The same in CPU time (the process's, with the server's where counted): lower is better.
    double cpuTimeRatio() const { return MedianOf(cpuRatios); }
    // The median of the rounds' own raw ÷ system wall times, that is the system's rate ÷ the raw
    // path's for the same work: higher is better.
    double speedRatio() const
    {
        std::vector<double> inverse;
        for (double r : ratios)
            if (r > 0)
                inverse.push_back(1 / r);
        return MedianOf(inverse);
    }
    double systemMs() const { return MedianOf(costs(system, false)); }
    double rawMs() const { return MedianOf(costs(raw, false)); }
    double systemCpuMs() const { return MedianOf(costs(system, true)); }
    double rawCpuMs() const { return MedianOf(costs(raw, true)); }

private:
    static std::vector<double> costs(const std::vector<RunCost> &runs, bool cpu)
    {
        std::vector<double> v;
        for (const RunCost &r : runs)
            v.push_back(cpu ? r.cpuMs : r.ms);
        return v;
    }
};

// Compares the system's path with the raw path doing the same work: `warmups` rounds unmeasured
// (the first finds the cache cold), then `rounds` rounds, each running both paths one right after
// the other, the system's first in even rounds and the raw path's first in odd ones, so that a
// moment when the shared machine runs faster or slower weighs on both alike and neither has the
// cache to itself (on a shared machine a core at times runs at twice its usual speed for a while:
// each path's fastest round, or a sum of a few, would compare one path's lucky moment with the
// other's ordinary one). A run returns its cost (Measured); one whose result changed stops the
// comparison, failed (told). The ratios are the medians of the rounds' own ratios.
inline RoundsComparison CompareInRounds(int rounds, const std::function<RunCost()> &system,
                                        const std::function<RunCost()> &raw, int warmups = 1)
{
    RoundsComparison c;
    for (int round = -warmups; round < rounds; ++round) {
        RunCost costs[2];
        for (const bool rawTurn : {round % 2 != 0, round % 2 == 0}) {
            const RunCost cost = rawTurn ? raw() : system();
            if (cost.changed) {
                std::printf("%s result changed between rounds\n", rawTurn ? "the raw path's" : "the system's");
                c.failed = true;
                return c;
            }
            costs[rawTurn] = cost;
        }
        if (round < 0)
            continue;
        c.system.push_back(costs[0]);
        c.raw.push_back(costs[1]);
        if (costs[1].ms > 0)
            c.ratios.push_back(costs[0].ms / costs[1].ms);
        if (costs[1].cpuMs > 0)
            c.cpuRatios.push_back(costs[0].cpuMs / costs[1].cpuMs);
    }
    return c;
}

// Two comparisons' jobs taken as one (an export and its import, two searches): the median of the
// rounds' own (a's system + b's system) ÷ (a's raw + b's raw) wall times, round r of each together.
inline double JointTimeRatio(const RoundsComparison &a, const RoundsComparison &b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < a.system.size() && r < b.system.size(); ++r) {
        const double raw = a.raw[r].ms + b.raw[r].ms;
        if (raw > 0)
            ratios.push_back((a.system[r].ms + b.system[r].ms) / raw);
    }
    return MedianOf(ratios);
}
