#!/usr/bin/env bash
# Terminal search and link lookup (bench/vt_search), with grep counting the same two terms
# over the same buffer text as the reference figure.
# Usage: bench/vt_search.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target vt_search >/dev/null
text=$(mktemp)
trap 'rm -f "$text"' EXIT
VT_SEARCH_TEXT=$text "$build/bench/vt_search"
grep -c -i -E 'needleword|haystack' "$text"
hyperfine --warmup 3 --runs 20 -N "grep -c -i -E 'needleword|haystack' $text"
