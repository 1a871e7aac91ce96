#!/usr/bin/env bash
# filetree::build on 100,000 tracked paths beside `git ls-files -z | sort -z`, the listing
# and a plain sort of it.
# Usage: bench/filetree.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/tree-100k}
cmake --build "$build" --target file_tools >/dev/null
[ -d "$data/.git" ] || "$root/bench/make_copies_repo.sh" "$data" 100000 index
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
"$build/bench/file_tools" tree "$data" 10
# Both as whole commands in one run, so a busy machine weighs on both alike.
cd "$data"
hyperfine --warmup 2 --runs 15 \
  -n "filetree::build" "$build/bench/file_tools tree . 1" \
  -n "git ls-files -z | sort -z" "git ls-files -z | sort -z >/dev/null" 2>&1 |
  grep -E "^(Benchmark|  Time)"
