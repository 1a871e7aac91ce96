#!/usr/bin/env bash
# Makes the repository the merged-branch benchmark runs on: main, origin/main and origin/HEAD
# at one commit, and remote-tracking branches origin/b-NNNN, each one commit of its own on
# top of main adding a file, so none is merged and every one merges cleanly.
# Usage: bench/make_branches_repo.sh <folder> [branches=2000]
set -euo pipefail
dir=$1
count=${2:-2000}
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

rm -rf "$dir"
mkdir -p "$dir"
git -C "$dir" init -q -b main
{
  printf 'commit refs/heads/main\nmark :1\ncommitter bench <bench@example.com> 1700000000 +0000\n'
  printf 'data 4\nbase\nM 644 inline README\ndata 5\nbase\n\n'
  printf 'reset refs/remotes/origin/main\nfrom :1\n\n'
  for i in $(seq 1 "$count"); do
    name=$(printf 'b-%04d' "$i")
    printf 'commit refs/remotes/origin/%s\ncommitter bench <bench@example.com> %d +0000\n' \
      "$name" $((1700000000 + i))
    printf 'data %d\n%s\nfrom :1\nM 644 inline %s.txt\ndata 2\nx\n\n' \
      $((${#name} + 1)) "$name" "$name"
  done
} | git -C "$dir" fast-import --quiet
git -C "$dir" symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main
git -C "$dir" reset -q --hard main
echo "$count remote-tracking branches: $dir"
