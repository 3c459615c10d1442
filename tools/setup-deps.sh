#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (sudo when not root).
# With --list it only prints them (tools/check-packages.sh compares the build against them).
set -euo pipefail
PKGS=(cmake ninja-build ccache g++ pkg-config git
      qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libqscintilla2-qt6-dev libgl1-mesa-dev
      qt6-webengine-dev
      firebird3.0-server-core firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
      libsodium-dev libzip-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
      fonts-dejavu-core poppler-utils xauth unzip python3
      qt6-translations-l10n)
if [ "${1:-}" = "--list" ]; then echo "${PKGS[*]}"; exit 0; fi
# One query for all of them: each dpkg-query reads the package database anew (a fifth of a
# second), and the README's commands run this before every build.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null | awk '/ install ok installed$/ { printf "%s ", $1 }')"
missing=()
for p in "${PKGS[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The package starts a server we do not use; the program runs the engine embedded.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet firebird3.0 2>/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"; $SUDO systemctl stop firebird3.0 || true
fi
