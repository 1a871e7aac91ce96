#!/usr/bin/env bash
# Makes the repository the `worktrees` benchmark runs on: copies of /usr/include until about
# 20,000 files, a bare origin with every branch pushed (so each has an upstream), and
# linked worktrees of which some are dirty (modified tracked files and untracked files).
# Usage: bench/make_worktrees_repo.sh <folder> [linked=20] [dirty=5] [files=20000]
set -euo pipefail
dir=$(realpath -m "$1") # git -C resolves a relative remote or worktree path from elsewhere
linked=${2:-20}
dirty=${3:-5}
files=${4:-20000}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com

rm -rf "$dir"
mkdir -p "$dir/main"
main=$dir/main
git -C "$main" init -q -b main
n=0
copy=0
while ((n < files)); do
  cp -a /usr/include "$main/include-$copy"
  copy=$((copy + 1))
  n=$(find "$main" -path "$main/.git" -prune -o -type f -print | wc -l)
done
git -C "$main" add -A
git -C "$main" commit -q -m "copy of /usr/include"
git init -q --bare "$dir/origin.git"
git -C "$main" remote add origin "$dir/origin.git"

branches=()
for i in $(seq 1 "$linked"); do
  b=$(printf 'wt-%02d' "$i")
  git -C "$main" worktree add -q -b "$b" "$dir/$b"
  branches+=("$b")
done
git -C "$main" push -q -u origin main "${branches[@]}"
for b in "${branches[@]}"; do
  git -C "$main" branch -q --set-upstream-to="origin/$b" "$b"
done
git -C "$main" remote set-head origin main

# The dirty ones: a few modified headers and an untracked note each.
for b in "${branches[@]:0:$dirty}"; do
  wt=$dir/$b
  find "$wt/include-0" -maxdepth 1 -name '*.h' -type f | sed -n 1,3p | while read -r f; do
    printf '/* changed */\n' >>"$f"
  done
  printf 'note %s\n' "$b" >"$wt/NOTES.txt"
done
echo "$n files in $((linked + 1)) worktrees, $dirty dirty: $dir"
