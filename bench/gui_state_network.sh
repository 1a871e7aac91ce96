#!/usr/bin/env bash
# The network state's refresh against `kelmo worktrees` over the 20 repositories of
# bench/make_network_ledger.sh (made on first use), in one run of bench/gui_state_network.cpp.
# Usage: bench/gui_state_network.sh [build-dir] [data-folder] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$(realpath -m "${2:-$build/bench-data/network}")
shift $(($# < 2 ? $# : 2))
cmake --build "$build" --target gui_state_network >/dev/null
[ -f "$data/kelmo.db" ] || "$root/bench/make_network_ledger.sh" "$build/bin/kelmo" "$data"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/gui_state_network" "$@" "$data"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
