#!/usr/bin/env bash
# The opening cost of the ledger's write-ahead log against the cost of emptying it (see
# wal.cpp), on a copy of the hook fixture's ledger of 1,000,000 events.
#   bench/hooks/wal.sh <build folder> [fixture folder] [runs]
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture} runs=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target kelmo bench_wal >/dev/null
[ -f "$dir/stop.json" ] || "$here/make_fixture.sh" "$dir" "$build/bin/kelmo"
scratch=$(mktemp -d "$build/wal-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
sqlite3 "$dir/ledger.db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
cp "$dir/ledger.db" "$scratch/ledger.db"
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_wal" "$scratch/ledger.db" "$runs"
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
