// The benches' comparison in rounds (bench/BenchOptions.h): the order turns each round, warm-ups
// do not count, a figure is the median of the rounds' own ratios (not a ratio of sums or of
// fastest runs), and a run whose result changed stops the comparison.

#include "bench/BenchOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Paths whose costs come from a script, round after round, telling the order they ran in.
struct ScriptedPaths
{
    std::vector<double> systemMs, rawMs;
    std::string order;
    size_t systemRun = 0, rawRun = 0;

    RunCost system()
    {
        order += 's';
        RunCost c;
        c.ms = systemMs.at(systemRun++);
        c.cpuMs = 2 * c.ms;
        return c;
    }
    RunCost raw()
    {
        order += 'r';
        RunCost c;
        c.ms = rawMs.at(rawRun++);
        c.cpuMs = c.ms;
        return c;
    }
};

TEST(BenchRounds, TheFigureIsTheMedianOfTheRoundsOwnRatiosTheOrderTurningAndWarmUpsLeftOut)
{
    // The warm-up round (raw first) costs 1000 and does not count. The measured rounds' ratios are
    // 2, 1 and 3: their median is 2, where the sums give 2.25 and the fastest runs 1.
    ScriptedPaths p{{1000, 20, 10, 60}, {1000, 10, 10, 20}};
    const RoundsComparison c = CompareInRounds(3, [&] { return p.system(); }, [&] { return p.raw(); }, 1);
    EXPECT_FALSE(c.failed);
    EXPECT_EQ(p.order, "rssrrs" "sr");
    ASSERT_EQ(c.ratios.size(), 3u);
    EXPECT_DOUBLE_EQ(c.timeRatio(), 2.0);
    EXPECT_DOUBLE_EQ(c.speedRatio(), 0.5);
    EXPECT_DOUBLE_EQ(c.cpuTimeRatio(), 4.0);
    EXPECT_DOUBLE_EQ(c.systemMs(), 20);
    EXPECT_DOUBLE_EQ(c.rawMs(), 10);
}

TEST(BenchRounds, ARunWhoseResultChangedStopsTheComparison)
{
    int runs = 0;
    const RoundsComparison c = CompareInRounds(
        5, [&] { return RunCost{1, 1, ++runs == 2}; }, [&] { return RunCost{1, 1, false}; }, 0);
    EXPECT_TRUE(c.failed);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(c.ratios.size(), 1u);
}

TEST(BenchRounds, TwoJobsTakenAsOneAddUpRoundByRound)
{
    RoundsComparison a, b;
    a.system = {{10, 0}, {40, 0}, {10, 0}};
    a.raw = {{10, 0}, {10, 0}, {10, 0}};
    b.system = {{10, 0}, {10, 0}, {50, 0}};
    b.raw = {{10, 0}, {10, 0}, {10, 0}};
    // Rounds: 20/20, 50/20, 60/20: the median 2.5.
    EXPECT_DOUBLE_EQ(JointTimeRatio(a, b), 2.5);
}

} // namespace
