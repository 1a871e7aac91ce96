# tmux_rates FILE: "WALL CPU" for a headless tmux (a detached 200 x 50 session with 10,000
# history lines) whose pane cats FILE, timed until the pane's command has ended: MB per second
# of wall time, and MB per second of the tmux server's processor time (user + system). On a
# loaded machine the wall rate also counts the waits for a processor; the processor time
# leaves them out. Sourced by the terminal benchmarks.
tmux_rates() {
  local file=$1 conf sock=vt-bench-$$ server stat
  conf=$(mktemp)
  # The pane stays after its command has ended, and with it the server, whose processor
  # time is read then.
  printf 'set -g history-limit 10000\nset -g status off\nset -g remain-on-exit on\n' >"$conf"
  local start end
  start=$(date +%s.%N)
  tmux -L "$sock" -f "$conf" new-session -d -x 200 -y 50 \
    "cat '$file' && tmux -L $sock wait-for -S done"
  server=$(tmux -L "$sock" display-message -p '#{pid}')
  tmux -L "$sock" wait-for done
  end=$(date +%s.%N)
  # The fields after the command name, which holds a blank ("(tmux: server)"): utime and
  # stime are the 14th and 15th of the line, the 12th and 13th of these.
  stat=$(sed 's/^.*) //' "/proc/$server/stat")
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -f "$conf"
  awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" -v hz="$(getconf CLK_TCK)" \
    -v stat="$stat" 'BEGIN { split(stat, f, " "); cpu = (f[12] + f[13]) / hz
      printf "%.1f %.1f", b / 1e6 / (e - s), (cpu > 0 ? b / 1e6 / cpu : 0) }'
}

# tmux_rate FILE: the wall rate of tmux_rates.
tmux_rate() {
  tmux_rates "$1" | cut -d' ' -f1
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

# bare_pty_rate FILE [RUNS=3]: MB/s of `script` copying a pseudo-terminal where FILE is cat to
# /dev/null, the best of RUNS: about the most a terminal reading that pseudo-terminal can reach
# here.
bare_pty_rate() {
  local file=$1 runs=${2:-3} best=0 start end rate
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    script -q -c "cat '$file'" /dev/null >/dev/null
    end=$(date +%s.%N)
    rate=$(awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" \
      'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}
