#!/usr/bin/env bash
# Times the detached `kelmo checkpoint` child on a repository of about 20,000 files (copies of
# /usr/include and /usr/share/doc) with 10 modified and 20 untracked files, beside
# `git stash create` on the same working tree, in one hyperfine run that prints both medians
# with their spread, the ratio and the load average around the run.
#   bench/hooks/checkpoint.sh <build folder> [fixture folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 dir=${2:-$build/checkpoint-fixture}
cmake --build "$build" --target kelmo >/dev/null
kelmo=$(cd "$build/bin" && pwd)/kelmo
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
if [ ! -d "$dir/repo/.git" ]; then
  rm -rf "$dir" && mkdir -p "$dir/repo" && dir=$(cd "$dir" && pwd)
  cp -r /usr/include "$dir/repo/include"
  cp -r /usr/share/doc "$dir/repo/doc"
  find "$dir/repo" -type l -delete
  git -C "$dir/repo" init -q -b main
  git -C "$dir/repo" add -A && git -C "$dir/repo" commit -qm base
  git -C "$dir/repo" ls-files | sed -n 1,10p | while read -r f; do echo changed >>"$dir/repo/$f"; done
  for i in $(seq 1 20); do echo "new $i" >"$dir/repo/untracked-$i.txt"; done
fi
dir=$(cd "$dir" && pwd)
echo "files: $(git -C "$dir/repo" ls-files | wc -l)"
export KELMO_DB=$dir/ledger.db HOME=$dir
times=$(mktemp)
trap 'rm -f "$times"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 2 --runs 15 --style basic --export-json "$times" \
  -n "kelmo checkpoint" "$kelmo checkpoint --session bench --workdir $dir/repo" \
  -n "git stash create" "git -C $dir/repo stash create" >/dev/null
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/pair_ratio.py" "$times"
