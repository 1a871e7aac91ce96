#!/usr/bin/env bash
# `kelmo team-sync` in a clone of about 5,000 files whose live work is already published and
# unchanged (nothing new is committed or pushed), beside the least any sync must do: one
# `git status` of the worktree and one `git fetch` of the same team namespaces from the same
# local remote.
# Usage: bench/team_sync.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/team-sync}
cmake --build "$build" --target kelmo >/dev/null
kelmo=$build/bin/kelmo

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
export KELMO_DB=$data/home/kelmo.db

if [ ! -d "$data/clone/.git" ]; then
  rm -rf "$data"
  mkdir -p "$data/seed"
  (cd / && { find usr/include -type f || true; } | head -n 5000) | tar -C / -cf - -T - |
    tar -C "$data/seed" -xf -
  git -C "$data/seed" init -q -b main
  git -C "$data/seed" add -A
  git -C "$data/seed" commit -q -m base
  git clone -q --bare "$data/seed" "$data/origin.git"
  git clone -q "$data/origin.git" "$data/clone"
  git -C "$data/clone" config user.email bench@example.com
  git -C "$data/clone" config kelmo.shareLive true
  mapfile -t some < <(git -C "$data/clone" ls-files | head -n 3)
  for f in "${some[@]}"; do printf '/* live */\n' >>"$data/clone/$f"; done
  echo note >"$data/clone/note.txt"
fi
"$kelmo" team-sync "$data/clone" # publishes once; every timed run finds it unchanged

hyperfine --warmup 2 --runs 15 -n "kelmo team-sync" "$kelmo team-sync $data/clone" \
  -n "git status + git fetch" \
  "git -C $data/clone status --porcelain >/dev/null && git -C $data/clone fetch --quiet --prune --no-tags origin '+refs/kelmo/keys/*:refs/kelmo/peerkeys/*' '+refs/kelmo/live/*:refs/kelmo/team/*' '+refs/kelmo/msg/bench-example-com/*:refs/kelmo/inbox/*'" \
  2>&1 | grep -E "^(Benchmark|  Time)"
