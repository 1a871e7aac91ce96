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

# tmux, headless: a detached session whose pane cats the file; timed until the pane's command
# has ended.
tmux_rate() {
  local file=$1 conf sock=vt-bench-$$
  conf=$(mktemp)
  printf 'set -g history-limit 10000\nset -g status off\n' >"$conf"
  local start end
  start=$(date +%s.%N)
  tmux -L "$sock" -f "$conf" new-session -d -x 200 -y 50 \
    "cat '$file' && tmux -L $sock wait-for -S done"
  tmux -L "$sock" wait-for done
  end=$(date +%s.%N)
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -f "$conf"
  awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" \
    'BEGIN { printf "%.1f", b / 1e6 / (e - s) }'
}

for name in plain sgr; do
  file=$data/$name.txt
  "$build/bench/vt_throughput" "$file" 3
  best=0
  for _ in 1 2 3; do
    rate=$(tmux_rate "$file")
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "tmux $(tmux -V | cut -d' ' -f2) on $name.txt: best of 3 $best MB/s"
done
