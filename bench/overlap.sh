#!/usr/bin/env bash
# overlap::detect_overlaps on 10 worktrees with diverged branches, all dirty, beside a shell
# loop of the same git runs: one status per worktree, then per pair the two
# `diff --name-only` runs between their branches.
# Usage: bench/overlap.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/overlap}
cmake --build "$build" --target file_tools >/dev/null
[ -d "$data/main/.git" ] || "$root/bench/make_overlap_repo.sh" "$data"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
"$build/bench/file_tools" overlap "$data/main" 10

loop=$(mktemp)
trap 'rm -f "$loop"' EXIT
cat >"$loop" <<'LOOP'
wts=("$1/main" "$1"/wt-*)
for wt in "${wts[@]}"; do
  git -C "$wt" -c core.quotePath=false status --porcelain -uall >/dev/null
done
for ((i = 0; i < ${#wts[@]}; i++)); do
  for ((j = i + 1; j < ${#wts[@]}; j++)); do
    a=${wts[i]} b=${wts[j]}
    ba=$(basename "$a") bb=$(basename "$b") # each worktree's branch is its folder's name
    git -C "$b" -c core.quotePath=false diff --name-only "$ba...$bb" >/dev/null
    git -C "$a" -c core.quotePath=false diff --name-only "$bb...$ba" >/dev/null
  done
done
LOOP
hyperfine --warmup 2 --runs 10 -n "git loop" "bash $loop $data" 2>&1 | grep -E "^(Benchmark|  Time)"
