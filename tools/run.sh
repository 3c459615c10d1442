#!/usr/bin/env bash
# Sets up, builds and starts VtPelmora. With no configuration, the first start creates
# the embedded database in the user's data folder.
#
#   tools/run.sh [--build-only] [<program argument> ...]
#
# --build-only: sets up and builds the programs, and does not start one. The tests are not built
# here; the build folder stays ready for tools/test.sh, which builds them when it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
"$root/tools/setup-deps.sh"
# The programs only (the program, its library, the backup program and the set-up tool); the
# test options are left as the build folder has them, so a later tools/test.sh builds no less.
"$root/tools/build.sh" -- VtPelmora Gatrel VtSorvik vtpelmora-db report_templates
[ "$build_only" = 1 ] && exit 0
# The embedded engine keeps its lock files here when not run as root.
if [ "$(id -u)" -ne 0 ]; then export FIREBIRD_LOCK="${FIREBIRD_LOCK:-${XDG_RUNTIME_DIR:-/tmp}/vtpelmora-fblock}"; mkdir -p "$FIREBIRD_LOCK"; fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
exec "$root/build/bin/VtPelmora" "$@"
