#!/usr/bin/env bash
# 16 processes each run `kelmo agent-event` 500 times on the hook fixture, each with a session
# of its own; afterwards every event must be in the ledger and every state file readable.
#   bench/hooks/concurrent.sh <build folder> [fixture folder]
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture}
here=$(cd "$(dirname "$0")" && pwd)
kelmo=$build/bin/kelmo
[ -f "$dir/ledger.db" ] || "$here/make_fixture.sh" "$dir" "$kelmo"
export KELMO_DB=$dir/ledger.db HOME=$dir
before=$(sqlite3 "$dir/ledger.db" "SELECT count(*) FROM events")
start=$(date +%s.%N)
for p in $(seq 1 16); do
  (
    payload=$(sed "s/\"session_id\":\"bench\"/\"session_id\":\"conc-$p\"/" "$dir/pre.json")
    for _ in $(seq 1 500); do printf '%s' "$payload" | "$kelmo" agent-event --agent claude; done
  ) &
done
wait
end=$(date +%s.%N)
after=$(sqlite3 "$dir/ledger.db" "SELECT count(*) FROM events")
bad=0
for f in "$dir"/repo/.git/kelmo/agent-*conc-*.json; do
  python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$f" || bad=$((bad + 1))
done
echo "events recorded: $((after - before)) of 8000; unreadable state files: $bad; $(echo "$end - $start" | bc) s"
