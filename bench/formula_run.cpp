// Formula interpreter against native code on the same tight loop: one million turns of integer and
// float arithmetic with a comparison. Prints both times and, last, formula_vs_native_time_ratio
// (interpreted ÷ native time, the median of the rounds' own: CompareInRounds; lower is better).
#include "bench/BenchOptions.h"
#include "framework/script/Interpreter.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t kTurns = 1000000;
constexpr int kRepeats = 7;

const char *const kLoop = R"(
var i, n: Integer;
    x: Double;
begin
  n := 0;
  x := 0;
  for i := 1 to 1000000 do
  begin
    n := n + i mod 7 * 3;
    x := x * 0.5 + i / 4;
    if n > 100000 then
      n := n - 100000;
  end;
  Resultado(n, x);
end.
)";

struct NativeResult
{
    int64_t n;
    double x;
};

// The same loop in C++; `turns` comes from outside so the compiler cannot fold it away.
__attribute__((noinline)) NativeResult nativeLoop(int64_t turns)
{
    int64_t n = 0;
    double x = 0;
    for (int64_t i = 1; i <= turns; ++i) {
        n = n + i % 7 * 3;
        x = x * 0.5 + static_cast<double>(i) / 4;
        if (n > 100000)
            n = n - 100000;
    }
    return {n, x};
}

} // namespace

int main(int argc, char **argv)
{
    // The turns of the loop: "--size N" or a first argument (default one million).
    const BenchArgs args = ParseBenchArgs(argc, argv, int(kTurns));
    const int64_t turns = !args.positional.isEmpty() ? std::max<int64_t>(1, args.positional.first().toLongLong()) : args.size;
    const PeakMemory memory;

    script::Interpreter in;
    int64_t scriptN = 0;
    double scriptX = 0;
    in.registerFunction(QStringLiteral("Resultado"), 2, script::ResultKind::None, [&](script::Call &c) {
        scriptN = c.integer(0);
        scriptX = c.floating(1);
    });
    QElapsedTimer t;
    t.start();
    in.compile(QString::fromLatin1(kLoop).replace(QStringLiteral("1000000"), QString::number(turns)));
    const double compileMs = t.nsecsElapsed() / 1e6;

    NativeResult native{};
    const RoundsComparison rounds = CompareInRounds(
        kRepeats, [&] { return Measured([&] { in.execute(); }); },
        [&] { return Measured([&] { native = nativeLoop(turns); }); });
    if (native.n != scriptN || native.x != scriptX) {
        std::printf("results differ: native n=%lld x=%.17g, formula n=%lld x=%.17g\n", static_cast<long long>(native.n),
                    native.x, static_cast<long long>(scriptN), scriptX);
        return 1;
    }
    std::printf("turns=%lld\n", static_cast<long long>(turns));
    std::printf("compile_ms=%.3f\n", compileMs);
    std::printf("formula_ms=%.3f (the median of %d)\n", rounds.systemMs(), kRepeats);
    std::printf("native_ms=%.3f (the median of %d)\n", rounds.rawMs(), kRepeats);
    std::printf("formula_ns_per_turn=%.1f\n", rounds.systemMs() * 1e6 / static_cast<double>(turns));
    memory.print("formula_run");
    std::printf("formula_vs_native_time_ratio=%.1f\n", rounds.timeRatio());
    return 0;
}
