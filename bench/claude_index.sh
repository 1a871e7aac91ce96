#!/usr/bin/env bash
# The session index over a Claude Code folder of 5,000 sessions, 1 GB in all (about 1M
# messages): cold refresh beside `rg -c -F '"type":"user"'` over the same folder, a refresh
# without change, searches and peak memory. The generated folder is removed at the end
# unless a data folder is given.
# Usage: bench/claude_index.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_claude_index >/dev/null
if [ -n "${2:-}" ]; then
  data=$2
else
  data=$(mktemp -d)
  trap 'rm -rf "$data"' EXIT
fi
[ -d "$data/projects" ] || python3 "$root/bench/gen_claude_logs.py" "$data" 5000 1000
du -sh "$data/projects"
# Both read from the page cache: one pass of ripgrep over the folder warms it.
rg -c -F '"type":"user"' "$data/projects" >/dev/null
hyperfine --warmup 1 --runs 5 -N -n "rg -c -F '\"type\":\"user\"'" \
  "rg -c -F '\"type\":\"user\"' $data/projects"
"$build/bench/bench_claude_index" "$data"
