#!/usr/bin/env bash
# `cat` of a 100 MB file in a live terminal view drawing at 60 frames a second, against tmux
# (a detached 200 x 50 session with 10,000 history lines) on the same plain and SGR-heavy files
# in the same run; and how long a key pressed during the flood takes to come back as an echo
# on screen. Prints the median rates of three runs each, their ratio and the load average.
# The 200 MB of input is written under the build folder and removed at the end.
# Usage: bench/terminal_flood.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
cmake --build "$build" --target terminal_flood >/dev/null
data=$(mktemp -d "$build/bench/flood-data.XXXXXX")
trap 'rm -rf "$data"' EXIT
python3 "$root/bench/gen_vt_data.py" "$data" 100
source "$root/bench/tmux_rate.sh"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for name in plain sgr; do
  file=$data/$name.txt
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  line=$("$build/bench/terminal_flood" "$file" "$runs")
  echo "$line"
  ours=$(sed -n 's/.*median \([0-9.]*\) MB\/s.*/\1/p' <<<"$line")
  rates=$(for _ in $(seq "$runs"); do tmux_rate "$file"; echo; done)
  theirs=$(median <<<"$rates")
  echo "tmux $(tmux -V | cut -d' ' -f2) on $name.txt: median of $runs $theirs MB/s" \
    "(runs: $(tr '\n' ' ' <<<"$rates"| sed 's/ *$//'))"
  awk -v a="$ours" -v b="$theirs" -v n="$name" \
    'BEGIN { printf "%s.txt: live view %.1f MB/s against tmux %.1f MB/s: %.2fx\n", n, a, b, a / b }'
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
