#!/usr/bin/env bash
# diff::line_hunks on a 1 MiB pair with 10% scattered edits beside
# `git diff --no-index --histogram --indent-heuristic` on the same pair, the working-tree
# diff of 1,000 changed files of 2,000 lines beside `git diff --histogram HEAD`, and the
# working-tree diff of a few changes (10 modified files, 5 untracked in and out of a new folder)
# in a repository of 4,800 files beside `git diff HEAD`, with their ratio, in one run.
# With "few", only the few changes are timed, and with valgrind at hand their instructions
# are counted too: the diff's own, those of the git processes it starts, and `git diff HEAD`'s.
# The generated data is removed at the end.
# Usage: bench/diff.sh [build-dir] [few]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
only=${2:-}
cmake --build "$build" --target bench_diff >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
"$root/bench/make_copies_repo.sh" "$work/few" 4800 >/dev/null
git -C "$work/few" ls-files | awk 'NR % 400 == 1' | head -n 10 | while read -r f; do
  printf 'changed\n' >>"$work/few/$f"
done
mkdir -p "$work/few/new-folder"
for f in a.txt b.txt new-folder/c.txt new-folder/d.txt new-folder/e.txt; do
  printf 'untracked %s\n' "$f" >"$work/few/$f"
done
git -C "$work/few" status --porcelain >/dev/null # a fresh index stat cache, as in a worktree in use
"$build/bench/bench_diff" few "$work/few"
if [ "$only" = few ]; then
  if command -v valgrind >/dev/null; then
    # The instructions of the callgrind logs given, summed.
    collected() { sed -n 's/.*Collected : //p' "$@" | awk '{ n += $1 } END { print n + 0 }'; }
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/own.log" \
      --toggle-collect='*counted_diff*' \
      "$build/bench/bench_diff" once "$work/few"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/child.%p.log" \
      --trace-children=yes "$build/bench/bench_diff" once "$work/few"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/peer.log" \
      git -C "$work/few" diff HEAD >/dev/null
    # The git process of the second diff, the last one started.
    child=$work/$(cd "$work" && grep -l 'Command: .*git ' child.*.log | sort -t. -k2 -n | tail -n 1)
    echo "instructions: compute_worktree_diff $(collected "$work/own.log") in-process" \
      "+ $(collected "$child") in its git process | git diff HEAD $(collected "$work/peer.log")"
  fi
  exit 0
fi

python3 "$root/bench/gen_diff_data.py" pair "$work/pair"
python3 "$root/bench/gen_diff_data.py" tree "$work/repo" 1000 2000

"$build/bench/bench_diff" "$work/pair" "$work/repo"
echo "git's hunks on the pair: $(cd "$work/pair" &&
  git diff --no-index --histogram --indent-heuristic -U0 old.txt new.txt | grep -c '^@@')"
hyperfine --warmup 3 --runs 20 -N -i \
  -n "git diff --no-index --histogram --indent-heuristic (1 MiB pair)" \
  "git -C $work/pair diff --no-index --histogram --indent-heuristic old.txt new.txt"
hyperfine --warmup 2 --runs 10 -N \
  -n "git diff --histogram HEAD (1,000 files x 2,000 lines)" \
  "git -C $work/repo diff --histogram HEAD"
