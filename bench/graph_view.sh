#!/usr/bin/env bash
# The graph tab's frames while scrolled to the last commit and its paging, beside the framework's
# example window and `git log --all --date-order`, on a 100,000-commit repository of
# bench/make_graph_repo.py (made on first use), in one run of bench/graph_view.cpp.
# Usage: bench/graph_view.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/graph-100k}")
cmake --build "$build" --target graph_view >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
[ -d "$data/.git" ] || "$root/bench/make_graph_repo.py" "$data" 100000
"$build/bench/graph_view" "$data"
