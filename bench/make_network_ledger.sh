#!/usr/bin/env bash
# Makes what the network state's benchmark reads: <projects> repositories, each with its main
# worktree and <worktrees>-1 linked ones (one of them dirty), a package.json naming the previous
# project (so dependency detection finds an edge per pair), all registered in a ledger of their
# own by Claude Code hook events run through `kelmo agent-event`, with one agent working in a
# linked worktree of every project.
# Usage: bench/make_network_ledger.sh <kelmo> <folder> [projects=20] [worktrees=5] [files=500]
# Leaves <folder>/kelmo.db, <folder>/home and <folder>/pNN.
set -euo pipefail
kelmo=$1
dir=$2
projects=${3:-20}
worktrees=${4:-5}
files=${5:-500}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com

rm -rf "$dir"
mkdir -p "$dir/home"
dir=$(realpath "$dir")
export HOME=$dir/home KELMO_DB=$dir/kelmo.db

event() { # name session cwd [prompt]
  printf '{"hook_event_name":"%s","session_id":"%s","cwd":"%s","prompt":"%s"}' \
    "$1" "$2" "$3" "${4:-}" | "$kelmo" agent-event --agent claude
}

for i in $(seq 1 "$projects"); do
  p=$(printf 'p%02d' "$i")
  main=$dir/$p
  mkdir -p "$main/src"
  git -C "$main" init -q -b main
  for f in $(seq 1 "$files"); do
    d=$main/src/m$((f % 40))
    mkdir -p "$d"
    printf 'line %d of %s\n' "$f" "$p" >"$d/f$f.txt"
  done
  if ((i > 1)); then
    printf '{"name": "@bench/%s", "dependencies": {"@bench/%s": "^1"}}\n' \
      "$p" "$(printf 'p%02d' $((i - 1)))" >"$main/package.json"
  else
    printf '{"name": "@bench/%s"}\n' "$p" >"$main/package.json"
  fi
  git -C "$main" add -A
  git -C "$main" commit -q -m "files of $p"
  for w in $(seq 1 $((worktrees - 1))); do
    git -C "$main" worktree add -q -b "w$w" "$dir/$p-w$w"
  done
  printf 'changed\n' >>"$dir/$p-w1/src/m1/f1.txt"
  printf 'note\n' >"$dir/$p-w1/NOTES.txt"
  event SessionStart "s-$p" "$main"
  event SessionStart "s-$p-w2" "$dir/$p-w2"
  event UserPromptSubmit "s-$p-w2" "$dir/$p-w2" "work on $p"
done
echo "$projects projects x $worktrees worktrees, $files files each: $dir"
