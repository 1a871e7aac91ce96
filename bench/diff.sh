#!/usr/bin/env bash
# diff::line_hunks on a 1 MiB pair with 10% scattered edits beside
# `git diff --no-index --histogram --indent-heuristic` on the same pair, and the working-tree
# diff of 1,000 changed files of 2,000 lines beside `git diff --histogram HEAD`, in one run.
# The generated data is removed at the end.
# Usage: bench/diff.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_diff >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/gen_diff_data.py" pair "$work/pair"
python3 "$root/bench/gen_diff_data.py" tree "$work/repo" 1000 2000
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

"$build/bench/bench_diff" "$work/pair" "$work/repo"
echo "git's hunks on the pair: $(cd "$work/pair" &&
  git diff --no-index --histogram --indent-heuristic -U0 old.txt new.txt | grep -c '^@@')"
hyperfine --warmup 3 --runs 20 -N -i \
  -n "git diff --no-index --histogram --indent-heuristic (1 MiB pair)" \
  "git -C $work/pair diff --no-index --histogram --indent-heuristic old.txt new.txt"
hyperfine --warmup 2 --runs 10 -N \
  -n "git diff --histogram HEAD (1,000 files x 2,000 lines)" \
  "git -C $work/repo diff --histogram HEAD"
