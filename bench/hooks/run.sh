#!/usr/bin/env bash
# Times `kelmo agent-event` on the hook fixture beside a bare process, 300 runs after 5
# warm-ups each.   bench/hooks/run.sh <build folder> [fixture folder]
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target kelmo bench_timeit >/dev/null
kelmo=$build/bin/kelmo timeit=$build/bench/bench_timeit
[ -f "$dir/ledger.db" ] || "$here/make_fixture.sh" "$dir" "$kelmo"
export KELMO_DB=$dir/ledger.db HOME=$dir
"$timeit" 300 5 "$dir/pre.json" /bin/true
"$timeit" 300 5 "$dir/pre.json" "$kelmo" agent-event --agent claude
"$timeit" 300 5 "$dir/post.json" "$kelmo" agent-event --agent claude
"$timeit" 300 5 "$dir/edit.json" "$kelmo" agent-event --agent claude
"$timeit" 300 5 "$dir/bash.json" "$kelmo" agent-event --agent claude
