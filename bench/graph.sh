#!/usr/bin/env bash
# The commit graph on 200,000 commits with 5,000 branches and tags and 500 agent checkpoints:
# a page of 2,000 loaded and laid out, and the layout of the whole history (Google
# Benchmark), beside `git log` printing the same 2,000 commits in the same order with the
# fields the graph shows, `git log --graph` drawing them, and for reference git's own
# incremental order (no --date-order), in one run.
# Usage: bench/graph.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/graph}
cmake --build "$build" --target bench_graph >/dev/null
[ -d "$data/.git" ] || "$root/bench/make_graph_repo.py" "$data" 200000
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

"$build/bench/bench_graph" "$data" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
hyperfine --warmup 3 --runs 20 -N \
  -n "git log --all --date-order -n 2000" \
  "git -C $data log --all --date-order --format='%H %P %an %ct %s' -n 2000" \
  -n "git log --graph -n 2000" "git -C $data log --graph --oneline -n 2000" \
  -n "git log --all -n 2000 (incremental order)" \
  "git -C $data log --all --format='%H %P %an %ct %s' -n 2000"
