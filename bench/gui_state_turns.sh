#!/usr/bin/env bash
# The turn timeline's idle tick against Ledger::turns_for_workdir(workdir, 500) on a ledger of
# 100,000 turns (made on first use), in one run of bench/gui_state_turns.cpp.
# Usage: bench/gui_state_turns.sh [build-dir] [ledger-file] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
db=$(realpath -m "${2:-$build/bench-data/turns/kelmo.db}")
shift $(($# < 2 ? $# : 2))
cmake --build "$build" --target gui_state_turns >/dev/null
mkdir -p "$(dirname "$db")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/gui_state_turns" "$@" "$db"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
