#!/usr/bin/env bash
# fuzzy::rank over the 100,000 paths of a generated tree with a 3- and a 5-character query,
# in-process, then as a whole command beside `fzf --filter` on the same list when fzf is
# installed (it is an optional peer).
# Usage: bench/app_helpers.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target app_helpers >/dev/null
data=$build/bench-data
list=$data/paths-100k.txt
mkdir -p "$data"
# The paths of bench/make_copies_repo.sh's tree, without making the repository.
if [ ! -s "$list" ]; then
  (cd / && find usr/include usr/share/doc -type f) >"$list.one"
  : >"$list"
  copy=0
  while (($(wc -l <"$list") < 100000)); do
    sed "s,^,copy-$copy/," "$list.one" >>"$list"
    copy=$((copy + 1))
  done
  head -n 100000 "$list" >"$list.tmp" && mv "$list.tmp" "$list" && rm -f "$list.one"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/app_helpers" time "$list" 30 vec strin
if command -v fzf >/dev/null; then
  for q in vec strin; do
    hyperfine --warmup 2 --runs 15 \
      -n "fuzzy::rank $q" "$build/bench/app_helpers filter $list $q" \
      -n "fzf --filter $q" "fzf --filter $q <$list" 2>&1 | grep -E "^(Benchmark|  Time|  Range)|faster"
  done
else
  echo "fzf not installed: no peer run"
fi
