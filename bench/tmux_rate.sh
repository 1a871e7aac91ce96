# tmux_rate FILE: MB/s of a headless tmux (a detached 200 x 50 session with 10,000 history
# lines) whose pane cats FILE, timed until the pane's command has ended. Sourced by the
# terminal benchmarks.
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

# best_tmux_rate FILE: the best of three tmux_rate runs.
best_tmux_rate() {
  local best=0 rate
  for _ in 1 2 3; do
    rate=$(tmux_rate "$1")
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}

# bare_pty_rate FILE: MB/s of `script` copying a pseudo-terminal where FILE is cat to /dev/null,
# best of three: about the most a terminal reading that pseudo-terminal can reach here.
bare_pty_rate() {
  local file=$1 best=0 start end rate
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    script -q -c "cat '$file'" /dev/null >/dev/null
    end=$(date +%s.%N)
    rate=$(awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" \
      'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}
