#!/usr/bin/env bash
# The history modal's frames and the replay of a 20,000-entry, 50 MB conversation beside
# `kelmo claude-sessions --search parser`, in one run of bench/history_view.cpp, over a Claude
# Code folder of bench/gen_claude_logs.py (5,000 sessions, 250 MB) whose working folders lie in
# one git repository. The generated folder is removed at the end unless a data folder is given
# (made on first use).
# Usage: bench/history_view.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ -n "${2:-}" ]; then
  data=$(realpath -m "$2")
else
  data=$(mktemp -d)
  trap 'rm -rf "$data"' EXIT
fi
cmake --build "$build" --target history_view kelmo >/dev/null
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
if [ ! -d "$data/work/.git" ]; then
  git init -q -b main "$data/work"
  git -C "$data/work" -c user.name=b -c user.email=b@b commit -q --allow-empty -m base
fi
[ -d "$data/claude/projects" ] ||
  python3 "$root/bench/gen_claude_logs.py" "$data/claude" 5000 250 "$data/work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/history_view" "$data/claude" "$data/work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
