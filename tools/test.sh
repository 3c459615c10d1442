#!/usr/bin/env bash
# Sets up, builds and runs every test.
#
#   tools/test.sh [<ctest argument> ...]     e.g. tools/test.sh -L register_tests
#
# The tests are switched on at every configure (an earlier tools/run.sh may have configured the
# same build folder), and a run in which ctest finds no test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh" -DVT_BUILD_TESTS=ON -DVT_BUILD_BENCH=ON
# Every file the build found must come from a package setup-deps.sh installs.
"$root/tools/check-packages.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/vtpelmora-fblock-$(id -u)}"; mkdir -p "$FIREBIRD_LOCK"; fi
cd "$root/build"
ctest --output-on-failure --parallel "${VT_TEST_JOBS:-$(nproc)}" --timeout 600 --no-tests=error "$@"
