#!/usr/bin/env bash
# search::search beside `git grep -n` with the same switches, on a worktree of git/git's size:
# 4,800 files copied from /usr/include and /usr/share/doc, five untracked files, and what a
# build leaves in a worktree in use: an object file ignored beside every fourth file and an
# ignored build folder of 500 files. Prints each case's pair and ratio
# (bench/search.cpp) and the load average.
# Usage: bench/search.sh [build-dir] [data-folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/search-worktree}
runs=${3:-15}
cmake --build "$build" --target bench_search >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
if [ ! -f "$data/.gitignore" ]; then
  "$root/bench/make_copies_repo.sh" "$data" 4800
  for i in 1 2 3 4 5; do
    cp "$(git -C "$data" ls-files | sed -n "$((i * 700))p" | sed "s,^,$data/,")" "$data/untracked-$i.h"
  done
  mkdir -p "$data/build/obj"
  for i in $(seq 500); do echo "object $i int" >"$data/build/obj/f$i.o"; done
  git -C "$data" ls-files | awk 'NR % 4 == 0' | while read -r f; do echo "object int" >"$data/$f.o"; done
  printf 'build/\n*.o\n' >"$data/.gitignore"
fi
git -C "$data" status --porcelain >/dev/null # a fresh index stat cache, as in a worktree in use
"$build/bench/bench_search" "$data" "$runs"
