#!/usr/bin/env bash
# Ledger benchmarks.
# 1. The network view's poll, Ledger::signature, on 100,000 links with 2 KB answers: ours on
#    one connection and on a fresh connection per poll, the three plain aggregate statements
#    in-process, and the sqlite3 program running the same three statements on the same file.
# 2. Event recording as the agent-event hook does it (open, project upsert, event row,
#    close), 16 processes x 500 events on a ledger of 1,000,000 events, then 1 process.
# Usage: bench/ledger.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target benchmarks >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== signature: 100,000 links with 2 KB answers"
LEDGER_BENCH_DB=$work/links.db "$build/bench/ledger_signature" --benchmark_min_time=1
q1='SELECT COALESCE(MAX(id),0) + COALESCE(SUM(length(status)+length(answer)),0) FROM links'
q2='SELECT COUNT(*) FROM deps'
q3='SELECT COALESCE(MAX(id),0) FROM turns'
sqlite3 "$work/links.db" "$q1" "$q2" "$q3"
hyperfine --warmup 3 --runs 20 -N "sqlite3 $work/links.db '$q1' '$q2' '$q3'"

echo "== event recording: 16 processes x 500 events on 1,000,000 events"
mkdir -p "$work/repo"
git -C "$work/repo" init -q
"$build/bench/ledger_events" "$work/events.db" "$work/repo" 16 500 1000000
echo "== event recording: 1 process x 500 events"
"$build/bench/ledger_events" "$work/events.db" "$work/repo" 1 500 0
