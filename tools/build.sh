#!/usr/bin/env bash
# Configures and builds into ./build (ccache keeps rebuilds cheap).
#
#   tools/build.sh [<cmake -D option> ...] [-- <target> ...]
#
# The options given are set on every configure: CMake keeps an option in its cache, so a caller
# that needs the tests (or not) says so each time rather than inheriting what an earlier command
# left there. Without targets, everything the configuration holds is built. VT_BUILD_TYPE sets
# the build type (RelWithDebInfo unless told; Release is the same without debug information; CI
# builds Check, CMakeLists.txt says what it is). Sources compile in batches
# (cmake/UnityBuild.cmake; -DVT_UNITY=OFF one by one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
options=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; for t in "$@"; do targets+=(--target "$t"); done; break ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE="${VT_BUILD_TYPE:-RelWithDebInfo}" "${options[@]}" >/dev/null
cmake --build "$root/build" --parallel "${VT_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
