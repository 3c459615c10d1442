#!/usr/bin/env bash
# Runs the README's two commands, tools/run.sh (told to build only) and tools/test.sh, in fresh
# clones of this repository in both orders and once more, and checks that every run of the
# tests finds them all: the same number of tests as a clone where the tests were configured
# first, and more than none. A build folder that an earlier command configured without the tests
# must not make the test command pass with nothing run. CI runs it (.ci/run); the compiler cache
# keeps the clones' builds cheap.
#
#   tools/check-readme-commands.sh
#
# Each test command lists its tests (ctest -N) and runs the layer tests for real; the whole suite
# is run by CI's own test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_NOHASHDIR=1

failed=0
run_in() {   # <clone> <command...>: the command's output goes to the clone's log
  local clone=$1; shift
  (cd "$clone" && CCACHE_BASEDIR="$clone" "$@") >>"$clone.log" 2>&1 \
    || { echo "FAILED in $(basename "$clone"): $*" >&2; tail -40 "$clone.log" >&2; exit 1; }
}
tests_found() {   # <clone> <step>: how many tests the test command lists, and a real run
  local clone=$1 step=$2 listed ran
  (cd "$clone" && CCACHE_BASEDIR="$clone" bash tools/test.sh -N) >"$clone.step" 2>&1 \
    || { echo "FAILED in $(basename "$clone") ($step): tools/test.sh -N" >&2; tail -40 "$clone.step" >&2; exit 1; }
  listed=$(sed -n 's/.*Total Tests: \([0-9]*\).*/\1/p' "$clone.step" | head -1)
  (cd "$clone" && CCACHE_BASEDIR="$clone" bash tools/test.sh -L '^architecture_tests$') >"$clone.step" 2>&1 \
    || { echo "FAILED in $(basename "$clone") ($step): tools/test.sh -L architecture_tests" >&2; tail -40 "$clone.step" >&2; exit 1; }
  ran=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$clone.step" | head -1)
  echo "$(basename "$clone") $step: ${listed:-0} tests listed, ${ran:-0} run" >&2
  if [ "${listed:-0}" -eq 0 ] || [ "${ran:-0}" -eq 0 ]; then
    echo "FAILED in $(basename "$clone") ($step): no test found" >&2; exit 1
  fi
  echo "${listed:-0}"
}

# Both orders use a fresh clone in the same folder, one after the other: the test programs
# are compiled with their folder's path in them (Qt's test definitions), so only a clone in the
# same place as the one before it finds them in the compiler cache.
clone="$work/clone"

# The tests first, then the program, then the tests again.
git clone --quiet "$root" "$clone"
a1=$(tests_found "$clone" "tests first: test.sh")
run_in "$clone" bash tools/run.sh --build-only
[ -x "$clone/build/bin/VtPelmora" ] || { echo "FAILED: run.sh built no program" >&2; exit 1; }
a2=$(tests_found "$clone" "tests first: test.sh, run.sh, test.sh")

# The program first, then the tests, then both again.
rm -rf "$clone" "$clone.log" "$clone.step"
git clone --quiet "$root" "$clone"
run_in "$clone" bash tools/run.sh --build-only
[ -x "$clone/build/bin/VtPelmora" ] || { echo "FAILED: run.sh built no program" >&2; exit 1; }
b1=$(tests_found "$clone" "program first: run.sh, test.sh")
run_in "$clone" bash tools/run.sh --build-only
b2=$(tests_found "$clone" "program first: run.sh, test.sh, run.sh, test.sh")

for n in "$a2" "$b1" "$b2"; do
  if [ "$n" != "$a1" ]; then
    echo "FAILED: $n tests found where the tests-first run found $a1" >&2; failed=1
  fi
done
[ "$failed" = 0 ] && echo "README commands: $a1 tests found in every order"
exit "$failed"
