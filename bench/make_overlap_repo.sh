#!/usr/bin/env bash
# Makes the repository the overlap benchmark runs on: about 5,000 files from /usr/include,
# the main worktree and linked worktrees on branches that diverged from main with two
# commits each (one file shared by all branches, one shared by neighbours, one of their
# own), and every worktree dirty (a shared file, a file of its own, an untracked note).
# Usage: bench/make_overlap_repo.sh <folder> [worktrees=10] [files=5000]
set -euo pipefail
dir=$1
count=${2:-10}
files=${3:-5000}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com

rm -rf "$dir"
main=$dir/main
mkdir -p "$main"
(cd / && { find usr/include -type f || true; } | head -n "$files") | tar -C / -cf - -T - |
  tar -C "$main" -xf -
git -C "$main" init -q -b main
git -C "$main" add -A
git -C "$main" commit -q -m "base"
mapfile -t tracked < <(git -C "$main" ls-files | head -n $((4 * count + 8)))

for i in $(seq 1 $((count - 1))); do
  b=$(printf 'wt-%02d' "$i")
  wt=$dir/$b
  git -C "$main" worktree add -q -b "$b" "$wt"
  printf '/* %s */\n' "$b" >>"$wt/${tracked[0]}"
  printf '/* %s */\n' "$b" >>"$wt/${tracked[$((i / 2 + 1))]}"
  git -C "$wt" commit -q -am "$b: first"
  printf '/* %s again */\n' "$b" >>"$wt/${tracked[$((count + i))]}"
  git -C "$wt" commit -q -am "$b: second"
done
for wt in "$main" "$dir"/wt-*; do
  name=$(basename "$wt")
  printf '/* dirty %s */\n' "$name" >>"$wt/${tracked[1]}"
  printf '/* dirty %s */\n' "$name" >>"$wt/${tracked[$((2 * count + ${#name} % count))]}"
  printf 'note\n' >"$wt/NOTE-$name.txt"
done
echo "$(git -C "$main" ls-files | wc -l) files in $count worktrees: $dir"
