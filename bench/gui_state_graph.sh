#!/usr/bin/env bash
# The workspace state's commit graph (reload, one load-more page, the UI-thread apply) beside
# `git log --all --date-order` on a 200,000-commit repository of bench/make_history_repo.py
# (made on first use), in runs of bench/gui_state_graph.cpp: without commit-graph files, then
# with one (as `git gc` leaves a repository).
# Usage: bench/gui_state_graph.sh [build-dir] [data-folder] [runs=7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/history-200k}")
runs=${3:-7}
cmake --build "$build" --target gui_state_graph >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
[ -d "$data/.git" ] || "$root/bench/make_history_repo.py" "$data" 200000
info=$data/.git/objects/info
drop_graphs() { rm -rf "$info/commit-graph" "$info/commit-graphs"; }
trap drop_graphs EXIT

drop_graphs
echo "== no commit-graph files"
"$build/bench/gui_state_graph" "$data" "$runs"
git -C "$data" commit-graph write --reachable
echo "== one commit-graph file"
"$build/bench/gui_state_graph" "$data" "$runs"
