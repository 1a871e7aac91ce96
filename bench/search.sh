#!/usr/bin/env bash
# search::search on about 20,000 files (copies of /usr/include and /usr/share/doc) for a
# frequent token and a rare word, beside `git grep -n -I -F --untracked` and `rg -F -n`.
# The hits must be git grep's: the kept hits are compared with git grep's first lines.
# A frequent token stops at 10,000 lines, so git grep is also timed to its 10,000th line.
# Usage: bench/search.sh [build-dir] [data-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/bench-data/search-corpus}
cmake --build "$build" --target file_tools >/dev/null
[ -d "$data/.git" ] || "$root/bench/make_copies_repo.sh" "$data" 20000
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
tools=$build/bench/file_tools
cd "$data"
git status --porcelain >/dev/null # a fresh index stat cache, as in a worktree in use

grep_cmd="git -c core.quotePath=false grep -n -I -F --untracked"
for query in int pthread_mutexattr_setrobust; do
  echo "== query '$query' (case-sensitive)"
  hits=$(mktemp)
  "$tools" search . "$query" 1 case list | tee >(sed -n '1,2p' >&2) | tail -n +3 >"$hits"
  n=$(wc -l <"$hits")
  expected=$(mktemp)
  # git grep ends by SIGPIPE once head has its lines.
  { $grep_cmd -z -e "$query" || true; } | head -n "$n" |
    python3 -c 'import sys
for rec in sys.stdin.buffer.read().split(b"\n")[:-1]:
    p, l, _ = rec.split(b"\0", 2)
    sys.stdout.buffer.write(p + b"\t" + l + b"\n")' >"$expected"
  cmp -s "$expected" "$hits" && echo "hits identical to git grep's first $n lines" ||
    echo "HITS DIFFER from git grep"
  rm -f "$expected"
  echo "git grep prints $($grep_cmd -e "$query" | wc -l) lines"
  rm -f "$hits"
  # One search per run of file_tools, so every command pays for starting a process.
  hyperfine --warmup 2 --runs 10 \
    -n "search::search" "$tools search . $query 1 case" \
    -n "git grep" "$grep_cmd -e $query >/dev/null" \
    -n "git grep to its 10,000th line" "$grep_cmd -e $query | head -n 10000 >/dev/null" \
    -n "rg -F -n" "rg -F -n -e $query >/dev/null" 2>&1 | grep -E "^(Benchmark|  Time)"
done
