#!/usr/bin/env bash
# The graph tab's filter change, match step and frames with the commit drawer open, beside git's
# own filter, a frame without a step and the framework's example window, on a 100,000-commit
# repository of bench/make_graph_repo.py --people (made on first use), in one run of
# bench/graph_filters.cpp.
# Usage: bench/graph_filters.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/graph-people-100k}")
cmake --build "$build" --target graph_filters >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
[ -d "$data/.git" ] || "$root/bench/make_graph_repo.py" "$data" 100000 --people
"$build/bench/graph_filters" "$data"
