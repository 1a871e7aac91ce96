#!/usr/bin/env bash
# A cold build of everything, tests included, as CI does it: a fresh build folder, ccache off,
# two jobs. Prints the CPU time (user + sys; on a shared machine, CPU time / 2 is the fair
# two-core figure), the wall time, the load average before and after, and the ten slowest
# units from the build log. The grammar sources come from an existing build folder's npm
# packages, so nothing is fetched; the cold build folder is made inside it and removed after
# (KELMO_BUILD_LOG=<file> keeps its ninja log there, for a closer look at the steps).
# Usage: bench/build_time.sh [existing-build-dir] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
from=${1:-$root/build}
shift $(($# > 0 ? 1 : 0))
jobs=${KELMO_BUILD_JOBS:-2}

tmp=$(mktemp -d "$from/cold.XXXXXX")
sampler=
# A failed build exits here too: the load sampler goes with the folder. After a finished build the
# sampler is gone already; its failed kill must not stop the trap (set -e) before the folder goes.
trap '[ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true; rm -rf "$tmp"' EXIT
export CCACHE_DISABLE=1
cmake -S "$root" -B "$tmp" -G Ninja -DKELMO_WERROR=ON \
  -DKELMO_GRAMMARS_DIR="$from/node/grammars/node_modules" >/dev/null

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# The one-minute load every 30 s during the build, for its mean.
(while sleep 30; do cut -d' ' -f1 /proc/loadavg; done >"$tmp/load") &
sampler=$!
/usr/bin/time -f '%U %S %e' -o "$tmp/time" cmake --build "$tmp" -j "$jobs" -- --quiet "$@"
kill "$sampler"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

read -r user sys wall <"$tmp/time"
awk -v u="$user" -v s="$sys" -v w="$wall" -v j="$jobs" 'BEGIN {
  printf "CPU time:  %.1f min (user %.1f + sys %.1f); / %d = %.1f min\n", (u + s) / 60, u / 60,
         s / 60, j, (u + s) / 60 / j
  printf "wall time: %.1f min at -j%d\n", w / 60, j
}'
echo "load:      $load_before before, $load_after after, mean $(awk '{ s += $1 } END {
  printf "%.1f", NR ? s / NR : 0 }' "$tmp/load") during"
[ -z "${KELMO_BUILD_LOG:-}" ] || cp "$tmp/.ninja_log" "$KELMO_BUILD_LOG"
# Steps by kind: a unit's object file, a precompiled header, a link (anything else).
# A step with several outputs has a line for each: counted once.
awk 'NR > 1 && !seen[$1 " " $2 " " $5]++ {
  t = ($2 - $1) / 1000
  kind = $4 ~ /cmake_pch\.hxx\.gch$/ ? "precompiled headers" : $4 ~ /\.o$/ ? "units" : "links and other steps"
  sum[kind] += t; n[kind]++
} END { for (k in sum) printf "%-22s %5d steps, %6.1f min of step time\n", k ":", n[k], sum[k] / 60 }' \
  "$tmp/.ninja_log" | sort
# Whether the wall time is the compile work shared out or a chain of steps that left cores
# waiting: the time the job slots stood empty.
awk -v w="$wall" -v j="$jobs" 'NR > 1 && !seen[$1 " " $2 " " $5]++ { t += ($2 - $1) / 1000 } END {
  printf "idle:      %.1f of %.1f job-minutes (wall time x jobs - step time)\n",
         (w * j - t) / 60, w * j / 60 }' "$tmp/.ninja_log"
# Units by target (the object's folder up to .dir), to show where the time goes.
echo "units' step time by target (minutes, units):"
awk 'NR > 1 && $4 ~ /\.o$/ && !seen[$1 " " $2 " " $5]++ {
  t = $4; sub(/\.dir\/.*/, "", t); sub(/.*CMakeFiles\//, "", t)
  sum[t] += ($2 - $1) / 1000; n[t]++
} END { for (t in sum) printf "%8.1f %4d  %s\n", sum[t] / 60, n[t], t }' "$tmp/.ninja_log" |
  sort -rn | head -12
echo "ten slowest units (wall seconds):"
awk 'NR > 1 && $4 ~ /\.o$/ { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$tmp/.ninja_log" |
  sort -rn | head -10
