#!/usr/bin/env bash
# Builds the tests a second time under AddressSanitizer and UndefinedBehaviorSanitizer (folder
# build-asan, objects kept by ccache) and runs them there. Any use of freed memory, overflow or
# undefined behaviour fails the test that met it.
#
# Set VT_SANITIZE_TESTS to a list of test programs to build and run only those (as
# "register_tests report_tests"); without it, all of them. CI (.ci/run) names six.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF >/dev/null
targets=()
regex=()
for t in ${VT_SANITIZE_TESTS:-}; do
  targets+=(--target "$t")
  regex+=("$t")
done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/vtpelmora-fblock-$(id -u)}"; mkdir -p "$FIREBIRD_LOCK"; fi
# detect_leaks=0: the embedded Firebird engine (libfbclient, libEngine12) and Qt's platform
# plugins keep pools and caches for the life of the process and free them only in part at
# exit, which the leak checker would report for every test; leaks are not what this run is for.
export ASAN_OPTIONS="detect_leaks=0"
# A test program may add an option for a check that a library it loads fails on its own (the
# browser tests: Qt WebEngine's new-delete-type-mismatch, tests/framework/browser/CMakeLists.txt);
# the sanitizer has no way to leave out one library, so it is done per program.
# A stack for every report, so the log shows where undefined behaviour happened.
export UBSAN_OPTIONS="print_stacktrace=1"
# --no-tests=error: a list that selects no test fails instead of passing with nothing run.
ctest_args=(--test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800 --no-tests=error)
if [ ${#regex[@]} -gt 0 ]; then
  # A test's name is not its program's; run the programs' tests by their labels.
  ctest_args+=(-L "$(IFS='|'; echo "^(${regex[*]})$")")
fi
ctest "${ctest_args[@]}"
