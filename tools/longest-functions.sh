#!/usr/bin/env bash
# Lists the longest C++ functions of the tree, longest first: lines, file:line, name.
#
#   tools/longest-functions.sh [N] [<path> ...]     (N: how many, 15 unless told)
#
# Functions are found by Universal Ctags (package universal-ctags), counted from the line that
# names them to their closing brace; lambdas count inside the function that holds them. Files
# git marks linguist-generated (.gitattributes) are passed over, as they are no one's to shorten.
set -euo pipefail
cd "$(dirname "$0")/.."
count=15
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  count=$1
  shift
fi
git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' \
  | git check-attr --stdin linguist-generated \
  | awk -F ': linguist-generated: ' '$2 != "true" && $2 != "set" { print $1 }' \
  | xargs -r -d '\n' ctags -x --languages=C++ --kinds-C++=f --fields=+ne \
      --_xformat='%{line} %{end} %{input} %{scope}::%{name}' \
  | awk '$4 !~ /__anon/ && $2 != "" { print $2 - $1 + 1, $3 ":" $1, $4 }' \
  | sed 's/ ::/ /' | sort -k1,1nr -k2,2 | head -n "$count"
