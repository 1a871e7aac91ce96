#!/usr/bin/env bash
# Throughput of a terminal running `cat` on a pseudo-terminal, against tmux, both on the same
# 100 MB plain and SGR-heavy files, in a 200 x 50 terminal with 10,000 history lines; also the
# p99 wait for the emulation lock of a thread that takes it every 16 ms during the flood.
# Prints both rates, their ratio and the load average, and the rate of a bare reader of the same
# pseudo-terminal (`script` into /dev/null), the ceiling the kernel sets on this machine.
# Usage: bench/pty_throughput.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=$build/bench/vt-data
cmake --build "$build" --target pty_throughput >/dev/null
if [ ! -s "$data/plain.txt" ] || [ ! -s "$data/sgr.txt" ]; then
  python3 "$root/bench/gen_vt_data.py" "$data" 100
fi
source "$root/bench/tmux_rate.sh"

for name in plain sgr; do
  file=$data/$name.txt
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  line=$("$build/bench/pty_throughput" "$file" 3)
  echo "$line"
  ours=$(sed -n 's/.*best \([0-9.]*\) MB\/s.*/\1/p' <<<"$line")
  theirs=$(best_tmux_rate "$file")
  echo "tmux $(tmux -V | cut -d' ' -f2) on $name.txt: best of 3 $theirs MB/s"
  awk -v a="$ours" -v b="$theirs" -v n="$name" \
    'BEGIN { printf "%s.txt: %.1f MB/s against tmux %.1f MB/s: %.2fx\n", n, a, b, a / b }'
  echo "bare pseudo-terminal reader on $name.txt: best of 3 $(bare_pty_rate "$file") MB/s"
done
