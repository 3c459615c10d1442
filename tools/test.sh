#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh"
# Every file the build found must come from a package setup-deps.sh installs.
"$root/tools/check-packages.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/vtpelmora-fblock-$(id -u)}"; mkdir -p "$FIREBIRD_LOCK"; fi
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
