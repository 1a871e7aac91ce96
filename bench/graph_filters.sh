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
# The commits end when the repository is made and the filter takes the last 7 days: the default
# repository is made again once it is a day old, so that the window keeps its 1,008 matches. A
# folder given is never replaced; the benchmark says when it finds nothing to filter.
default=$build/bench-data/graph-people-100k
tip=$(git -C "$data" log -1 --format=%ct main 2>/dev/null || echo 0)
if [ ! -d "$data/.git" ] || { [ "$data" = "$(realpath -m "$default")" ] &&
                              (( $(date +%s) - tip > 86400 )); }; then
  "$root/bench/make_graph_repo.py" "$data" 100000 --people
fi
"$build/bench/graph_filters" "$data"
