#!/usr/bin/env bash
# `kelmo worktrees` on about 20,000 files in each of 11 worktrees (3 dirty), against a shell
# loop that runs the git commands the report's counts need (the worktree list, then the status
# and the ahead/behind count of each), in one hyperfine run that prints both medians with their
# spread, the ratio, and the load average around the run.
# Usage: bench/worktrees.sh [build-dir] [data-folder] [linked=10] [dirty=3] [files=20000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
linked=${3:-10}
dirty=${4:-3}
files=${5:-20000}
data=${2:-$build/bench-data/worktrees-$linked-$dirty-$files}
cmake --build "$build" --target kelmo >/dev/null
[ -d "$data/main" ] || "$root/bench/make_worktrees_repo.sh" "$data" "$linked" "$dirty" "$files"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/loop" <<'LOOP'
git -C "$1" worktree list --porcelain | sed -n 's/^worktree //p' | while read -r wt; do
  git -C "$wt" status --porcelain >/dev/null
  git -C "$wt" rev-list --left-right --count '@{u}...HEAD' >/dev/null 2>&1 || true
done
LOOP
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 3 --runs 15 --style basic --export-json "$work/times.json" \
  -n "kelmo worktrees" "$build/bin/kelmo worktrees --repo $data/main" \
  -n "git loop" "bash $work/loop $data/main" >/dev/null
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/pair_ratio.py" "$work/times.json"
