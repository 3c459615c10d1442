#!/usr/bin/env bash
# Builds the tests a second time under AddressSanitizer and UndefinedBehaviorSanitizer (folder
# build-asan, objects kept by ccache) and runs them there. Any use of freed memory, overflow,
# undefined behaviour or leak fails the test that met it.
#
# Set VT_SANITIZE_TESTS to a list of test programs to build and run only those (as
# "register_tests report_tests"); without it, all of them. VT_SANITIZE_SHARE=<k>/<n> takes the
# k-th of n shares of the programs instead (k from 0): every n-th program of the sorted list of
# all the test programs, from the k-th on, so that n runs with k = 0 .. n-1 cover every program.
# CI (.ci/run) takes one share per run, k from the commit (tools/sanitize.sh --share-of-commit).
# The programs named in tools/sanitize-pending.txt have not yet had a clean run under the
# sanitizers: shares (and --list) leave them out until their line is taken away; VT_SANITIZE_TESTS
# still runs them by name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Every test program the tree declares (vt_test(<name> ... in tests/**/CMakeLists.txt),
# less the ones still pending (lines of tools/sanitize-pending.txt; # starts a comment).
all_programs() {
  local pending="$root/tools/sanitize-pending.txt"
  grep -rhoE --include=CMakeLists.txt 'vt_test\([a-z_]+_tests' "$root/tests" | sed 's/^vt_test(//' | sort -u |
    if [ -f "$pending" ]; then grep -vxFf <(sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$pending"; echo "#") || true; else cat; fi
}
if [ "${1:-}" = "--list" ]; then all_programs; exit 0; fi
if [ "${1:-}" = "--share-of-commit" ]; then
  # The share of this commit: the count of commits in its history, modulo n. Each new commit
  # moves on to the next share, so n commits in a row run every program.
  n=${2:?usage: $0 --share-of-commit <n>}
  # A shallow clone knows too few commits to count: there the commit's own hash picks the share.
  if [ "$(git -C "$root" rev-parse --is-shallow-repository 2>/dev/null)" = true ]; then
    count=$((16#$(git -C "$root" rev-parse --short=6 HEAD)))
  else
    count=$(git -C "$root" rev-list --count HEAD 2>/dev/null || date +%j)
  fi
  echo "$((10#$count % n))/$n"; exit 0
fi
if [ -n "${VT_SANITIZE_SHARE:-}" ]; then
  k=${VT_SANITIZE_SHARE%/*} n=${VT_SANITIZE_SHARE#*/}
  if ! [[ "$k" =~ ^[0-9]+$ && "$n" =~ ^[1-9][0-9]*$ ]] || [ "$k" -ge "$n" ]; then
    echo "VT_SANITIZE_SHARE must be <k>/<n> with 0 <= k < n, not $VT_SANITIZE_SHARE" >&2; exit 2
  fi
  VT_SANITIZE_TESTS=$(all_programs | awk -v k="$k" -v n="$n" '(NR - 1) % n == k' | tr '\n' ' ')
  echo "Sanitizer share $k/$n: $VT_SANITIZE_TESTS"
fi
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="$root/build-asan"
# No optimisation and line tables only: the reports keep their file and line, and the
# instrumented code compiles in about half the time -O1 takes (the tests run about a tenth
# slower: most of their time is the database engine's and Qt's, which are not instrumented).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
  -DVT_SANITIZE=ON -DVT_BUILD_TESTS=ON -DVT_BUILD_BENCH=OFF >/dev/null
targets=()
regex=()
for t in ${VT_SANITIZE_TESTS:-}; do
  targets+=(--target "$t")
  regex+=("$t")
done
cmake --build "$build" --parallel "${VT_BUILD_JOBS:-$(nproc)}" "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/vtpelmora-fblock-$(id -u)}"; mkdir -p "$FIREBIRD_LOCK"; fi
# Leaks are checked at every test's exit. The leaks that third-party libraries keep for the life
# of the process (the Firebird client's converters, ...) are listed, each with whose it is, in
# tools/lsan-suppressions.txt; a leak anywhere else fails the test that made it.
# intercept_tls_get_addr=0: this compiler's leak checker misreads the C library's table of
# dynamic thread-local storage at exit and crashes ("Tracer caught signal 11") instead of
# checking; without the interception it takes that storage as it finds it.
# fast_unwind_on_malloc=0: an allocation's stack is read whole (by the unwind tables), through
# Qt's frames, which have no frame pointers: the suppressions (tools/lsan-suppressions.txt) then
# name the third party's own frames instead of the allocator every object of ours goes through.
# It costs little on the database tests and about twice the time on the widget tests.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0"
# A test program may add an option for a check that a library it loads fails on its own (the
# browser tests: Qt WebEngine's new-delete-type-mismatch, tests/framework/browser/CMakeLists.txt);
# the sanitizer has no way to leave out one library, so it is done per program.
# A stack for every report, so the log shows where undefined behaviour happened.
export UBSAN_OPTIONS="print_stacktrace=1"
# --no-tests=error: a list that selects no test fails instead of passing with nothing run.
ctest_args=(--test-dir "$build" --output-on-failure --parallel "${VT_TEST_JOBS:-$(nproc)}" --timeout 1800 --no-tests=error)
if [ ${#regex[@]} -gt 0 ]; then
  # A test's name is not its program's; run the programs' tests by their labels.
  ctest_args+=(-L "$(IFS='|'; echo "^(${regex[*]})$")")
fi
ctest "${ctest_args[@]}"
