#!/usr/bin/env bash
# One refresh of the teammates view (30 teammates x 50 files) against `kelmo team-sync` of the
# same clone, in one run of bench/gui_state_team.cpp; the team is made afresh in a temporary
# folder each time.
# Usage: bench/gui_state_team.sh [build-dir] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift $(($# < 1 ? $# : 1))
cmake --build "$build" --target gui_state_team >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/gui_state_team" "$@"
