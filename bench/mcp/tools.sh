#!/usr/bin/env bash
# `recall` with a two-word query and `history` of a worktree over the hook fixture's 50,000
# turns: 100 calls each in one `kelmo mcp`, beside the sqlite3 program running the same turn
# query over the same ledger once per call.
# Usage: bench/mcp/tools.sh [build-dir] [calls] [fixture folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
calls=${2:-100}
dir=${3:-$build/hook-fixture}
cmake --build "$build" --target kelmo bench_mcp >/dev/null
kelmo=$build/bin/kelmo driver=$build/bench/bench_mcp
[ -f "$dir/ledger.db" ] || "$root/bench/hooks/make_fixture.sh" "$dir" "$kelmo"
sqlite=$(command -v sqlite3)
export KELMO_DB=$dir/ledger.db HOME=$dir CLAUDE_CODE_SESSION_ID=bench-tools KELMO_LANG=en
columns="id, ts, session, workdir, branch, head, prompt, summary, checkpoint, files"
word() { echo "(lower(prompt) LIKE '%$1%' ESCAPE '\\' OR lower(summary) LIKE '%$1%' ESCAPE '\\')"; }

cd "$dir/big-wt1"
"$driver" "$kelmo" call "$calls" recall '{"query":"f42.txt 改好"}' "$sqlite" "$KELMO_DB" \
  "SELECT $columns FROM turns WHERE $(word f42.txt) AND $(word 改好) ORDER BY ts DESC, id DESC LIMIT 10"
"$driver" "$kelmo" call "$calls" history '{}' "$sqlite" "$KELMO_DB" \
  "SELECT $columns FROM turns WHERE workdir = '$dir/big-wt1' ORDER BY ts DESC, id DESC LIMIT 30"
