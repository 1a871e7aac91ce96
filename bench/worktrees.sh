#!/usr/bin/env bash
# `kelmo worktrees` on about 20,000 files in 21 worktrees (5 dirty), against a shell loop that
# runs the same git commands per worktree as the report needs (worktree list, then status,
# ahead/behind, the numstat diff and the untracked listing in each), in one hyperfine run.
# Usage: bench/worktrees.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/worktrees}
cmake --build "$build" --target kelmo >/dev/null
[ -d "$data/main" ] || "$root/bench/make_worktrees_repo.sh" "$data"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

loop=$(mktemp)
trap 'rm -f "$loop"' EXIT
cat >"$loop" <<'LOOP'
git -C "$1" worktree list --porcelain | sed -n 's/^worktree //p' | while read -r wt; do
  git -C "$wt" status --porcelain >/dev/null
  git -C "$wt" rev-list --left-right --count '@{u}...HEAD' >/dev/null 2>&1 || true
  git -C "$wt" diff HEAD --numstat >/dev/null
  git -C "$wt" ls-files --others --exclude-standard -z >/dev/null
done
LOOP
hyperfine --warmup 3 --runs 15 \
  -n "kelmo worktrees" "$build/bin/kelmo worktrees --repo $data/main" \
  -n "git loop" "bash $loop $data/main"
