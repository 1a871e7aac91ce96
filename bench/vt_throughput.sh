#!/usr/bin/env bash
# Terminal output throughput: the emulation core against tmux, both on the same 100 MB plain
# and SGR-heavy files, in a 200 x 50 terminal with 10,000 history lines.
# Usage: bench/vt_throughput.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$build/bench/vt-data
cmake --build "$build" --target vt_throughput >/dev/null
if [ ! -s "$data/plain.txt" ] || [ ! -s "$data/sgr.txt" ]; then
  python3 "$root/bench/gen_vt_data.py" "$data" 100
fi

source "$root/bench/tmux_rate.sh"

for name in plain sgr; do
  file=$data/$name.txt
  "$build/bench/vt_throughput" "$file" 3
  best=$(best_tmux_rate "$file")
  echo "tmux $(tmux -V | cut -d' ' -f2) on $name.txt: best of 3 $best MB/s"
done
