#!/usr/bin/env bash
# The commit graph beside `git log --graph --all` on a repository of a long-lived project's
# size (85,000 commits, 4,800 files, 1,800 references; bench/make_history_repo.py), three
# times: without commit-graph files, with one file, and with a chain of three layers that
# leaves the newest 2,000 commits uncovered. Each run prints the pairs, their ratios and the
# load average.
# Usage: bench/graph.sh [build-dir] [data-folder] [runs=5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/history}
runs=${3:-5}
cmake --build "$build" --target bench_graph >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
[ -d "$data/.git" ] || "$root/bench/make_history_repo.py" "$data"
info=$data/.git/objects/info

drop_graphs() { rm -rf "$info/commit-graph" "$info/commit-graphs"; }
trap drop_graphs EXIT

drop_graphs
echo "== no commit-graph files"
"$build/bench/bench_graph" "$data" "$runs"

git -C "$data" commit-graph write --reachable
echo "== one commit-graph file"
"$build/bench/bench_graph" "$data" "$runs"

drop_graphs
for skip in 40000 10000 2000; do
  git -C "$data" rev-list --all --date-order --skip=$skip |
    git -C "$data" commit-graph write --split=no-merge --stdin-commits
done
echo "== a chain of $(wc -l <"$info/commit-graphs/commit-graph-chain") commit-graph layers, the newest 2,000 commits in none"
"$build/bench/bench_graph" "$data" "$runs"
