#!/usr/bin/env bash
# git_ops::merged_refs with 2,000 unmerged remote-tracking branches (first call and repeated
# calls), beside `git branch -a --merged origin/main` on the same repository.
# Usage: bench/merged_refs.sh [build-dir] [branches=2000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-2000}
cmake --build "$build" --target bench_merged_refs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/bench/make_branches_repo.sh" "$work/repo" "$count"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
# Fetched branches arrive as loose references; a clone or a gc packs them.
for refs in loose packed; do
  echo "== $count branches, $refs references"
  [ "$refs" = packed ] && git -C "$work/repo" pack-refs --all
  "$build/bench/bench_merged_refs" "$work/repo"
  hyperfine --warmup 3 --runs 30 -N "git -C $work/repo branch -a --merged origin/main"
done
