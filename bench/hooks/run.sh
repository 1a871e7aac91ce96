#!/usr/bin/env bash
# Times the hook subcommands on the hook fixture (a repository of 5,000 files and 85,000
# commits and a ledger of 1,000,000 events, see make_fixture.sh), 300 runs after 5 warm-ups
# each, in two tables whose rows take turns run by run, so that a change of the machine's load
# falls on every row alike; each row has its median, 10th-90th percentiles and its ratio to
# the table's first row.
#
# First table, what every agent tool call costs, against a bare process and `git --version`:
# `kelmo --help`; `kelmo edit-guard` without a payload (the cost of starting the executable);
# `edit-guard` and `agent-event` on a PreToolUse Edit, a PreToolUse Bash and a Stop in a
# linked worktree of the big repository. The Edit is of a file that another live session
# edited seconds ago (a warning); agent-event's Stop starts the detached `checkpoint` child,
# which is waited for after each run, outside the timed part.
#
# Second table, the other workloads, against a bare process and `git status` of the worktree
# (what a shell command's hook runs): `edit-guard` on PostToolUse Bash with 64 KB of compiler
# output full of "error:" lines that name that file (a build-failure notice, which runs
# `git status`), its Bash marker put back before every run; `edit-guard` on UserPromptSubmit
# (delivery of pending messages only); `agent-event` on an Edit before and after the tool runs
# in a small repository. Last the size of the ledger's write-ahead log after both tables.
#   bench/hooks/run.sh <build folder> [fixture folder]
# With KELMO set to an executable, that one is timed instead of the build's (which is then not
# built), so that an earlier build can be measured on the same fixture.
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture}
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${KELMO:-}" ]; then
  cmake --build "$build" --target bench_timeit >/dev/null
  kelmo=$(realpath "$KELMO")
else
  cmake --build "$build" --target kelmo bench_timeit >/dev/null
  kelmo=$(realpath "$build/bin/kelmo")
fi
timeit=$build/bench/bench_timeit
[ -f "$dir/stop.json" ] || "$here/make_fixture.sh" "$dir" "$kelmo"
dir=$(cd "$dir" && pwd)
export KELMO_DB=$dir/ledger.db HOME=$dir KELMO_LANG=en
wt=$dir/big-wt1

# sess-19, live in big-wt1, edited d2/f100.txt half a minute ago.
sqlite3 "$KELMO_DB" "INSERT INTO edits (ts, session, workdir, path)
  VALUES (strftime('%s', 'now') - 30, 'sess-19', '$wt', 'd2/f100.txt')"

python3 - "$dir" "$wt" <<'PY'
import json, sys
dir, wt = sys.argv[1], sys.argv[2]
def event(name, cwd=wt, **extra):
    # A session of its own: the agent-event runs record edits as "bench".
    return json.dumps({"hook_event_name": name, "session_id": "guard", "cwd": cwd, **extra})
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
    "guard-prebash.json": event("PreToolUse", cwd=f"{wt}/d1", tool_name="Bash",
                                tool_input={"command": "make"}),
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
for p in guard-edit guard-prebash guard-stop guard-bash guard-prompt; do
  [ "$p" = guard-bash ] && printf '%s' "$marker_text" >"$marker"
  printf '%-14s %s\n' "$p:" "$("$kelmo" edit-guard <"$dir/$p.json" | cut -c1-110)"
done
rm -f "$marker"

load() { printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"; }
ae=("$kelmo" agent-event --agent claude)

load
"$timeit" --rows 300 5 \
  "/bin/true" /dev/null /bin/true :: \
  "git --version" /dev/null git --version :: \
  "kelmo --help" /dev/null "$kelmo" --help :: \
  "edit-guard </dev/null" /dev/null "$kelmo" edit-guard :: \
  "edit-guard PreToolUse Edit" "$dir/guard-edit.json" "$kelmo" edit-guard :: \
  "edit-guard PreToolUse Bash" "$dir/guard-prebash.json" "$kelmo" edit-guard :: \
  "edit-guard Stop" "$dir/guard-stop.json" "$kelmo" edit-guard :: \
  "agent-event PreToolUse Edit" "$dir/edit.json" "${ae[@]}" :: \
  "agent-event PreToolUse Bash" "$dir/bash.json" "${ae[@]}" :: \
  --reap "agent-event Stop" "$dir/stop.json" "${ae[@]}"
load

# The agent-event Bash row leaves a marker of a command still running in big-wt1, while which
# no shell command's edits are looked for.
rm -f "$dir/bash/bench"
"$timeit" --rows 300 5 \
  "/bin/true" /dev/null /bin/true :: \
  "git status (big-wt1)" /dev/null git -C "$wt" status --porcelain=v1 -z :: \
  --write "$marker" "$marker_text" "edit-guard PostToolUse Bash 64K" "$dir/guard-bash.json" \
  "$kelmo" edit-guard :: \
  "edit-guard UserPromptSubmit" "$dir/guard-prompt.json" "$kelmo" edit-guard :: \
  "agent-event PreToolUse Edit (small)" "$dir/pre.json" "${ae[@]}" :: \
  "agent-event PostToolUse Edit (small)" "$dir/post.json" "${ae[@]}"
load
printf '%s\n' "write-ahead log after them: $(($(stat -c %s "$KELMO_DB-wal") / 1024)) KB"
rm -f "$dir/bash/bench" "$marker"
