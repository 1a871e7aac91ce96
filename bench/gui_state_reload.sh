#!/usr/bin/env bash
# The workspace state's full reload against `kelmo worktrees` on the repository of
# bench/make_worktrees_repo.sh (made on first use), in one run of bench/gui_state_reload.cpp.
# Usage: bench/gui_state_reload.sh [build-dir] [data-folder] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/worktrees}")
shift $(($# < 2 ? $# : 2))
cmake --build "$build" --target gui_state_reload >/dev/null
[ -d "$data/main" ] || "$root/bench/make_worktrees_repo.sh" "$data"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/gui_state_reload" "$@" "$data/main"
