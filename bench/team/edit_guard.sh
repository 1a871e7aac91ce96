#!/usr/bin/env bash
# `kelmo edit-guard` on PreToolUse Edit with teammates' live work cached, on the hook fixture
# (bench/hooks/make_fixture.sh) plus a team.json of 30 teammates x 50 files in its big
# repository, all in one run, 300 runs after 5 warm-ups each:
#   - the hook benchmark's Edit (a file another live session edited seconds ago) without a
#     team.json, and with one that does not list the file: the latter must start no git process
#     and stay within 10% of the former;
#   - an Edit of a file one teammate lists, told afresh every run: its old text is not in the
#     teammate's base (git show, then git diff: a note), and its old text is their lines (git
#     show: the user is asked, the agent's text left in the ledger); these must stay within the
#     first figure plus two git process times;
#   - the peer: one `git show <base>:<file>` and one `git diff -U0 <base> -- <file>` in the
#     same worktree.
#   bench/team/edit_guard.sh <build folder> [fixture folder]
set -euo pipefail
build=$1 dir=${2:-$build/hook-fixture}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target kelmo bench_timeit >/dev/null
kelmo=$build/bin/kelmo timeit=$build/bench/bench_timeit
[ -f "$dir/ledger.db" ] || "$here/../hooks/make_fixture.sh" "$dir" "$kelmo"
dir=$(cd "$dir" && pwd)
export KELMO_DB=$dir/ledger.db HOME=$dir KELMO_LANG=en
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
wt=$dir/big-wt1 common=$dir/big/.git/kelmo
base=$(git -C "$wt" rev-parse HEAD)

# sess-19, live in big-wt1, edited d2/f100.txt half a minute ago.
sqlite3 "$KELMO_DB" "INSERT INTO edits (ts, session, workdir, path)
  VALUES (strftime('%s', 'now') - 30, 'sess-19', '$wt', 'd2/f100.txt')"

python3 - "$dir" "$wt" "$base" "$(date +%s)" <<'PY'
import json, sys
dir, wt, base, now = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
mates = []
for t in range(30):
    # Teammate 0 changes line 1 of d1/f1.txt; the others only files nobody here edits.
    files = ["d1/f1.txt"] if t == 0 else []
    files += [f"t{t}/file{j}.txt" for j in range(50 - len(files))]
    mates.append({"who": f"mate{t}-example-com", "name": f"Mate {t}",
                  "email": f"mate{t}@example.com", "branch": "main", "oid": f"{t:040x}",
                  "base": base, "files": files,
                  "ranges": [{"path": p, "lines": [[1, 1]] if p == "d1/f1.txt" else [[1, 3]]}
                             for p in files],
                  "updated_at": now - 60})
with open(f"{dir}/team.json", "w") as f:
    json.dump(mates, f, separators=(",", ":"))
def edit(session, path, old):
    return json.dumps({"hook_event_name": "PreToolUse", "session_id": session, "cwd": wt,
                       "tool_name": "Edit",
                       "tool_input": {"file_path": f"{wt}/{path}", "old_string": old,
                                      "new_string": "x"}})
files = {
    "team-edit.json": edit("guard", "d2/f100.txt", "line 7"),
    "team-elsewhere.json": edit("team-a", "d1/f1.txt", "not in the base"),
    "team-same.json": edit("team-b", "d1/f1.txt", "line 1"),
}
for name, text in files.items():
    with open(f"{dir}/{name}", "w") as f:
        f.write(text)
PY
sqlite3 "$KELMO_DB" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
rm -f "$dir/bash/bench"

row() { printf '%-44s' "$1"; shift; "$timeit" "$@" | sed 's/^.*median/median/'; }
without() { rm -f "$common/team.json"; }
with() { cp "$dir/team.json" "$common/team.json"; }

# How many git processes one run starts, through a logging git in front of the real one.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
printf '#!/bin/sh\necho "$*" >>"%s/log"\nexec %s "$@"\n' "$shim" "$(command -v git)" >"$shim/git"
chmod +x "$shim/git"
gits() {
  : >"$shim/log"
  rm -f "$common"/team-told-*
  PATH=$shim:$PATH "$kelmo" edit-guard <"$dir/$1" >/dev/null
  wc -l <"$shim/log"
}
without
echo "git processes, no team.json: $(gits team-edit.json)"
with
echo "git processes, team.json, file not listed: $(gits team-edit.json)"
echo "git processes, listed, old text elsewhere: $(gits team-elsewhere.json)"
echo "git processes, listed, same lines: $(gits team-same.json)"
rm -f "$common"/team-told-*
for p in team-edit team-elsewhere team-same; do
  printf '%-20s %s\n' "$p:" "$("$kelmo" edit-guard <"$dir/$p.json" | cut -c1-110)"
  rm -f "$common"/team-told-*
done

row "/bin/true" 300 5 /dev/null /bin/true
row "git show <base>:d1/f1.txt" 300 5 /dev/null git -C "$wt" show "$base:d1/f1.txt"
row "git diff -U0 <base> -- d1/f1.txt" 300 5 /dev/null \
  git -C "$wt" diff -U0 --no-color --no-ext-diff "$base" -- d1/f1.txt
for round in 1 2; do
  without
  row "edit-guard Edit, no team.json ($round)" 300 5 "$dir/team-edit.json" "$kelmo" edit-guard
  with
  row "edit-guard Edit, file not listed ($round)" 300 5 "$dir/team-edit.json" "$kelmo" edit-guard
done
row "edit-guard Edit, listed, elsewhere" --write "$common/team-told-team-a" "" 300 5 \
  "$dir/team-elsewhere.json" "$kelmo" edit-guard
row "edit-guard Edit, listed, same lines" --write "$common/team-told-team-b" "" 300 5 \
  "$dir/team-same.json" "$kelmo" edit-guard
without
rm -f "$common"/team-told-*
