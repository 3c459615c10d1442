#!/usr/bin/env bash
# Checks that every file the build found on this machine (CMake package files, pkg-config
# files, libraries and programs; the configure step lists them in <build>/found-files.txt)
# belongs to a Debian package that tools/setup-deps.sh installs, or that one of those pulls in
# (Depends and Pre-Depends, all the way down). A file of any other package is here only by
# chance: on a fresh machine the build would stop at it. Each such file is named with its
# package, and the check fails.
#
#   tools/check-packages.sh [<build folder>]
#   tools/check-packages.sh --files <list> --packages "<package> ..."   (the tests' planted cases)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files="" packages=""
case "${1:-}" in
  --files) files=$2; packages=${4:-}; [ "${3:-}" = "--packages" ] || { echo "usage: $0 --files <list> --packages \"<package> ...\"" >&2; exit 2; } ;;
  *) build="${1:-$root/build}"; files="$build/found-files.txt"; packages=$("$root/tools/setup-deps.sh" --list) ;;
esac
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "check-packages: no dpkg on this machine, nothing checked"; exit 0
fi
[ -r "$files" ] || { echo "check-packages: cannot read $files (configure first)" >&2; exit 2; }

# The files to check. From a build folder: the package and pkg-config files the configure step
# found; the libraries and programs it found that the build uses (an optional look-up of a
# find module that nothing links, such as GLU beside OpenGL, is no dependency); and every
# system library the link lines name.
if [ -n "${build:-}" ] && [ -r "$build/build.ninja" ]; then
  checked=$(mktemp); trap 'rm -f "$checked"' EXIT
  ninja=("$build/build.ninja"); [ -r "$build/CMakeFiles/rules.ninja" ] && ninja+=("$build/CMakeFiles/rules.ninja")
  {
    grep -E '\.(cmake|pc)$' "$files" || true
    grep -vE '\.(cmake|pc)$' "$files" | grep -ohFf - "${ninja[@]}" || true
    grep -ohE '/usr/[^ :;"]+\.(so(\.[0-9]+)*|a)\b' "${ninja[@]}" || true
  } | sort -u > "$checked"
  files=$checked
fi

# Every installed package with what it provides and what it needs.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Pre-Depends}, ${Depends}\n' | awk -F'\t' '$1 ~ /^ii/')

# The owner of each file, asked of dpkg in one go: dpkg knows a file by the path its package
# installed, which on a merged /usr may be the /lib or /bin twin, or the target of a link.
candidates() {
  local f p
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    for p in "$f" "$(readlink -f "$f")"; do printf '%s\t%s\n%s\t%s\n%s\t%s\n' "$f" "$p" "$f" "${p#/usr}" "$f" "/usr$p"; done
  done
}
owners() {
  local list known
  list=$(candidates < "$files")
  known=$(cut -f2 <<<"$list" | sort -u | xargs -r -d '\n' dpkg-query -S 2>/dev/null | grep -v '^diversion' || true)
  awk -F'\t' -v known="$known" '
    BEGIN { n = split(known, k, "\n"); for (i = 1; i <= n; i++) { at = index(k[i], ": /"); if (at) owner[substr(k[i], at + 2)] = substr(k[i], 1, at - 1) } }
    !($1 in seen) { seen[$1] = 1; order[++count] = $1 }
    ($2 in owner) && !($1 in found) { found[$1] = owner[$2] }
    END { for (i = 1; i <= count; i++) printf "%s\t%s\n", order[i], found[order[i]] }' <<<"$list"
}

report=$(owners | awk -F'\t' -v listed="$packages" -v installed="$installed" '
  function clean(name) { sub(/\(.*/, "", name); gsub(/[ \t]/, "", name); sub(/:.*/, "", name); return name }
  BEGIN {
    n = split(installed, rows, "\n")
    for (i = 1; i <= n; i++) {
      split(rows[i], c, "\t"); pkg = c[2]; is[pkg] = 1; needs[pkg] = c[4]
      m = split(c[3], prov, ","); for (j = 1; j <= m; j++) { v = clean(prov[j]); if (v != "") providers[v] = providers[v] " " pkg }
    }
    # Everything the listed packages pull in, one level at a time.
    m = split(listed, queue, " "); for (i = 1; i <= m; i++) if (queue[i] != "") wanted[queue[i]] = 1
    head = 1; tail = m
    while (head <= tail) {
      pkg = queue[head++]; if (pkg == "" || !(pkg in is)) continue
      k = split(needs[pkg], deps, ",")
      for (j = 1; j <= k; j++) {
        a = split(deps[j], alts, "|")
        for (l = 1; l <= a; l++) {
          d = clean(alts[l]); if (d == "") continue
          cand = (d in is) ? d : ""; cand = cand providers[d]
          nc = split(cand, cs, " ")
          for (x = 1; x <= nc; x++) if (cs[x] != "" && !(cs[x] in wanted)) { wanted[cs[x]] = 1; queue[++tail] = cs[x] }
        }
      }
    }
  }
  {
    file = $1; n = split($2, own, ",")
    if (n == 0) { print file ": no Debian package owns this file"; bad++; next }
    ok = 0; names = ""
    for (i = 1; i <= n; i++) { p = clean(own[i]); names = names (i > 1 ? ", " : "") p; if (p in wanted) ok = 1 }
    if (!ok) { print file ": package " names " is neither in tools/setup-deps.sh nor pulled in by a package listed there"; bad++ }
  }
  END { exit bad > 0 }') && status=0 || status=$?
if [ "$status" -ne 0 ]; then
  echo "$report" >&2
  echo "check-packages: add the packages above to tools/setup-deps.sh" >&2
  exit 1
fi
echo "check-packages: $(grep -c . "$files") files found by the build, each from a package tools/setup-deps.sh installs"
