#!/usr/bin/env bash
# The workspace state's git tick with nothing changed against `git rev-parse HEAD` on the
# 21-worktree repository of bench/make_worktrees_repo.sh (made on first use), in one run.
# Usage: bench/gui_state_watch.sh [build-dir] [data-folder] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/worktrees}")
cmake --build "$build" --target gui_state_watch >/dev/null
[ -d "$data/main" ] || "$root/bench/make_worktrees_repo.sh" "$data"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
"$build/bench/gui_state_watch" "$data/main" "${3:-200}"
