#!/usr/bin/env bash
# Sets up, builds and starts VtPelmora. With no configuration, the first start creates
# the embedded database in the user's data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh" -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF
# The embedded engine keeps its lock files here when not run as root.
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-${XDG_RUNTIME_DIR:-/tmp}/vtpelmora-fblock}"; mkdir -p "$FIREBIRD_LOCK"; fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
exec "$root/build/bin/VtPelmora" "$@"
