#!/usr/bin/env bash
# The history state's search against `kelmo claude-sessions --search parser` on a Claude Code
# folder of bench/gen_claude_logs.py (5,000 sessions, 1 GB) whose working folders lie in one
# git repository, in one run of bench/gui_state_history.cpp, the cases interleaved. The
# generated folder is removed at the end unless a data folder is given (made on first use).
# Usage: bench/gui_state_history.sh [build-dir] [data-folder] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ -n "${2:-}" ]; then
  data=$(realpath -m "$2")
else
  data=$(mktemp -d)
  trap 'rm -rf "$data"' EXIT
fi
shift $(($# < 2 ? $# : 2))
cmake --build "$build" --target gui_state_history >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
if [ ! -d "$data/work/.git" ]; then
  git init -q "$data/work"
  git -C "$data/work" -c user.name=b -c user.email=b@b commit -q --allow-empty -m base
fi
[ -d "$data/claude/projects" ] ||
  python3 "$root/bench/gen_claude_logs.py" "$data/claude" 5000 1000 "$data/work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/gui_state_history" --benchmark_enable_random_interleaving=true "$@" \
  "$data/claude" "$data/work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
