#!/usr/bin/env bash
# Times the hook subcommands on the hook fixture, 300 runs after 5 warm-ups each, beside a bare
# process and `git status` of the worktree (what a shell command's hook runs), all in one run:
#   - `kelmo agent-event` on an Edit and a Bash payload before and after the tool runs;
#   - `kelmo edit-guard` on PreToolUse Edit of a file that another live session edited seconds
#     ago (a warning); PostToolUse Bash with 64 KB of compiler output full of "error:" lines
#     that name that file (a build-failure notice), its Bash marker put back before every run;
#     Stop and UserPromptSubmit (delivery of pending messages only); and no payload at all,
#     the cost of starting and loading the executable.
#   bench/hooks/run.sh <build folder> [fixture folder]
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target kelmo bench_timeit >/dev/null
kelmo=$build/bin/kelmo timeit=$build/bench/bench_timeit
[ -f "$dir/ledger.db" ] || "$here/make_fixture.sh" "$dir" "$kelmo"
dir=$(cd "$dir" && pwd)
export KELMO_DB=$dir/ledger.db HOME=$dir KELMO_LANG=en
wt=$dir/big-wt1

# sess-19, live in big-wt1, edited d2/f100.txt half a minute ago.
sqlite3 "$KELMO_DB" "INSERT INTO edits (ts, session, workdir, path)
  VALUES (strftime('%s', 'now') - 30, 'sess-19', '$wt', 'd2/f100.txt')"

python3 - "$dir" "$wt" <<'PY'
import json, sys
dir, wt = sys.argv[1], sys.argv[2]
def event(name, **extra):
    # A session of its own: the agent-event runs record edits as "bench".
    return json.dumps({"hook_event_name": name, "session_id": "guard", "cwd": wt, **extra})
lines, size, i = [], 0, 0
while size < 64 * 1024:
    k = i // 4
    line = (f"error[E0308]: mismatched types\n  --> d{k % 2 + 1}/f{k % 100 + 1}.txt:{i}:5\n"
            if i % 4 == 0 else f"   Compiling crate{i} v0.1.0 ({wt}/crate{i})\n")
    lines.append(line)
    size += len(line)
    i += 1
files = {
    "guard-edit.json": event("PreToolUse", tool_name="Edit",
                             tool_input={"file_path": f"{wt}/d2/f100.txt"}),
    "guard-bash.json": event("PostToolUse", tool_name="Bash", tool_input={"command": "cargo build"},
                             tool_response={"stdout": "", "stderr": "".join(lines)}),
    "guard-stop.json": event("Stop"),
    "guard-prompt.json": event("UserPromptSubmit", prompt="make the parser faster"),
}
for name, text in files.items():
    with open(f"{dir}/{name}", "w") as f:
        f.write(text)
PY

# A fresh start: the ledger's write-ahead log written back, no shell command running (the
# agent-event Bash row of an earlier run leaves its marker).
sqlite3 "$KELMO_DB" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
rm -f "$dir/bash/bench"

# The Bash marker that the PreToolUse hook of the command would have left.
marker=$dir/bash/guard marker_text="$(($(date +%s) * 1000))"$'\n'"$wt"
mkdir -p "$dir/bash"

# What edit-guard answers to each payload, so that the right path is timed.
for p in guard-edit guard-bash guard-stop guard-prompt; do
  [ "$p" = guard-bash ] && printf '%s' "$marker_text" >"$marker"
  printf '%-14s %s\n' "$p:" "$("$kelmo" edit-guard <"$dir/$p.json" | cut -c1-110)"
done

row() { printf '%-34s' "$1"; shift; "$timeit" "$@" | sed 's/^.*median/median/'; }
row "/bin/true" 300 5 /dev/null /bin/true
row "git status (big-wt1)" 300 5 /dev/null git -C "$wt" status --porcelain=v1 -z
# The edit-guard rows come first: the agent-event rows fill the ledger's write-ahead log, which
# every later process reads whole when it opens the ledger alone, and their Bash row leaves a
# marker of a command still running in big-wt1, while which no shell command's edits are
# looked for.
row "edit-guard </dev/null" 300 5 /dev/null "$kelmo" edit-guard
row "edit-guard PreToolUse Edit" 300 5 "$dir/guard-edit.json" "$kelmo" edit-guard
row "edit-guard PostToolUse Bash 64K" --write "$marker" "$marker_text" 300 5 \
  "$dir/guard-bash.json" "$kelmo" edit-guard
row "edit-guard Stop" 300 5 "$dir/guard-stop.json" "$kelmo" edit-guard
row "edit-guard UserPromptSubmit" 300 5 "$dir/guard-prompt.json" "$kelmo" edit-guard
row "agent-event PreToolUse Edit" 300 5 "$dir/pre.json" "$kelmo" agent-event --agent claude
row "agent-event PostToolUse Edit" 300 5 "$dir/post.json" "$kelmo" agent-event --agent claude
row "agent-event Edit, 5,000 files" 300 5 "$dir/edit.json" "$kelmo" agent-event --agent claude
row "agent-event Bash, 5,000 files" 300 5 "$dir/bash.json" "$kelmo" agent-event --agent claude
printf '%s\n' "write-ahead log after them: $(($(stat -c %s "$KELMO_DB-wal") / 1024)) KB"
row "edit-guard Stop" 300 5 "$dir/guard-stop.json" "$kelmo" edit-guard
rm -f "$dir/bash/bench"
