#!/usr/bin/env bash
# Times the three hook handlers on large payloads, each table against `cat` of the same file:
# a PreToolUse Write whose content is 10 MB, and a PreToolUse Edit with 500,000 members beside
# the event's own (5.4 MB). 20 runs after 2 warm-ups per row, rows taking turns run by run
# (see timeit.cpp); the handlers run in a small repository with a ledger of their own.
#   bench/hooks/payloads.sh <build folder> [fixture folder]
# With KELMO set to an executable, that one is timed instead of the build's (which is then not
# built), so that an earlier build can be measured on the same fixture.
set -euo pipefail
build=$1 dir=${2:-$build/payloads-fixture}
if [ -n "${KELMO:-}" ]; then
  cmake --build "$build" --target bench_timeit >/dev/null
  kelmo=$(realpath "$KELMO")
else
  cmake --build "$build" --target kelmo bench_timeit >/dev/null
  kelmo=$(realpath "$build/bin/kelmo")
fi
timeit=$build/bench/bench_timeit
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b

if [ ! -f "$dir/keys.json" ]; then
  rm -rf "$dir" && mkdir -p "$dir/repo"
  dir=$(cd "$dir" && pwd)
  git init -q -b main "$dir/repo"
  echo a >"$dir/repo/a.txt"
  git -C "$dir/repo" add -A && git -C "$dir/repo" commit -qm base
  python3 - "$dir" <<'PY'
import json, sys
dir = sys.argv[1]
event = {"hook_event_name": "PreToolUse", "session_id": "bench", "cwd": f"{dir}/repo"}
big = dict(event, tool_name="Write",
           tool_input={"file_path": f"{dir}/repo/a.txt", "content": "line of text\n" * 806597})
with open(f"{dir}/10mb.json", "w") as f:
    json.dump(big, f)
wide = {f"k{i}": i for i in range(500000)}
wide.update(event, tool_name="Edit", tool_input={"file_path": f"{dir}/repo/a.txt"})
with open(f"{dir}/keys.json", "w") as f:
    json.dump(wide, f, separators=(",", ":"))
PY
fi

export KELMO_DB=$dir/ledger.db HOME=$dir KELMO_LANG=en
for payload in 10mb keys; do
  file=$dir/$payload.json
  echo "== $payload.json: $(stat -c %s "$file") bytes"
  "$timeit" --rows 20 2 \
    cat "$file" cat :: \
    agent-event "$file" "$kelmo" agent-event --agent claude :: \
    edit-guard "$file" "$kelmo" edit-guard :: \
    session-context "$file" "$kelmo" session-context
done
