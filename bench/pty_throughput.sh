#!/usr/bin/env bash
# Throughput of a terminal running `cat` on a pseudo-terminal, against tmux, both on the same
# 100 MB plain and SGR-heavy files, in a 200 x 50 terminal with 10,000 history lines; also the
# p99 wait for the emulation lock of a thread that takes it every 16 ms during the flood.
# The terminal, tmux and a bare reader of the same pseudo-terminal (`script` into /dev/null:
# the ceiling the kernel sets on this machine) take turns, three times, so that a load that
# changes during the run weighs on all three alike. Prints the best rates and their ratios by
# wall time and by processor time (the terminal's process and the tmux server, `cat` left out
# of both), and the load average.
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

best() { sort -g | tail -n 1; }

for name in plain sgr; do
  file=$data/$name.txt
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  ours="" ours_cpu="" theirs="" theirs_cpu="" bare=""
  for _ in 1 2 3; do
    line=$("$build/bench/pty_throughput" "$file" 1)
    echo "$line"
    ours+="$(sed -n 's/.*best \([0-9.]*\) MB\/s,.*/\1/p' <<<"$line")"$'\n'
    ours_cpu+="$(sed -n 's/.*best \([0-9.]*\) MB\/cpu-s.*/\1/p' <<<"$line")"$'\n'
    rates=$(tmux_rates "$file")
    wall=${rates% *} cpu=${rates#* }
    echo "tmux $(tmux -V | cut -d' ' -f2) on $name.txt: $wall MB/s, by the server's processor time $cpu MB/cpu-s"
    theirs+="$wall"$'\n' theirs_cpu+="$cpu"$'\n'
    bare+="$(bare_pty_rate "$file" 1)"$'\n'
  done
  awk -v a="$(best <<<"$ours")" -v b="$(best <<<"$theirs")" -v c="$(best <<<"$ours_cpu")" \
    -v d="$(best <<<"$theirs_cpu")" -v r="$(best <<<"$bare")" -v n="$name" 'BEGIN {
      printf "%s.txt, best of 3: %.1f MB/s against tmux %.1f MB/s: %.2fx; by processor time %.1f against %.1f MB/cpu-s: %.2fx\n", n, a, b, a / b, c, d, c / d
      printf "bare pseudo-terminal reader on %s.txt, best of 3: %.1f MB/s (the terminal reaches %.0f%% of it)\n", n, r, 100 * a / r }'
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
