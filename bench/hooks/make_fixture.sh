#!/usr/bin/env bash
# The hook benchmark's fixture in folder $1: a ledger with 1,000,000 events, 200,000 edits
# (50 worktrees x 200 paths x 20 sessions), 100,000 links (500 of them pending tells) and
# 50,000 turns (ledger.db); a repository with 5 worktrees (repo, repo-wt1..4) holding 20 agent
# state files; a repository of 5,000 files and 85,000 commits (bench/make_history_repo.py) with
# 3 linked worktrees (big, big-wt1..3) holding 6;
# and the hook payloads (pre.json, post.json, edit.json, bash.json, stop.json).
#   bench/hooks/make_fixture.sh <folder> <kelmo executable>
set -euo pipefail
dir=$1 kelmo=$2
rm -rf "$dir" && mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b

git init -q -b main "$dir/repo"
for i in $(seq 1 50); do echo "line $i" > "$dir/repo/f$i.txt"; done
git -C "$dir/repo" add -A && git -C "$dir/repo" commit -qm base
for i in 1 2 3 4; do git -C "$dir/repo" worktree add -q -b "wt$i" "$dir/repo-wt$i"; done

# A long-lived project's history (85,000 commits, 4,800 files), and on top the two folders of
# 100 files each that the payloads and the recorded edits name.
"$(dirname "$0")/../make_history_repo.py" "$dir/big" 85000 4800 >/dev/null
for d in 1 2; do
  mkdir -p "$dir/big/d$d"
  for i in $(seq 1 100); do echo "line $i" > "$dir/big/d$d/f$i.txt"; done
done
git -C "$dir/big" add -A && git -C "$dir/big" commit -qm "add d1 and d2"
for i in 1 2 3; do git -C "$dir/big" worktree add -q -b "wt$i" "$dir/big-wt$i"; done

# The ledger's schema comes from kelmo itself; then the rows in bulk.
echo '{}' | KELMO_DB="$dir/ledger.db" HOME="$dir" "$kelmo" session-context >/dev/null
sqlite3 "$dir/ledger.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO events (ts, session, workdir, kind, detail, prompt)
  SELECT 1700000000 + i, 'sess-' || (i % 500), '$dir/repo' || CASE i % 5 WHEN 0 THEN '' ELSE '-wt' || (i % 5) END,
         'PreToolUse', '编辑 f' || (i % 50) || '.txt', '' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999)
INSERT INTO edits (ts, session, workdir, path)
  SELECT $(date +%s) - 200000 + i, 'sess-' || (i / 10000),
         CASE i % 50 WHEN 0 THEN '$dir/repo' WHEN 1 THEN '$dir/big-wt1' WHEN 2 THEN '$dir/big'
                     ELSE '$dir/other-' || (i % 50) END,
         'd' || (i / 50 % 200 / 100 + 1) || '/f' || (i / 50 % 100 + 1) || '.txt' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, question, status)
  SELECT $(date +%s) - 100000 + i, 'sess-' || (i % 20), '$dir/big-wt1',
         CASE i % 4 WHEN 0 THEN 'look' WHEN 1 THEN 'ask' ELSE 'tell' END,
         'sess-' || ((i + 1) % 20), '$dir/big-wt1', 'question ' || i,
         CASE WHEN i % 200 = 2 THEN 'pending' ELSE 'done' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
INSERT INTO turns (ts, session, workdir, branch, head, prompt, summary, checkpoint, files)
  SELECT $(date +%s) - 50000 + i, 'sess-' || (i % 20), '$dir/big-wt' || (i % 3 + 1), 'main',
         printf('%040d', i), '把 d1/f' || (i % 100) || '.txt 改好', '改好了。', '', '[]' FROM n;
SQL

common="$dir/repo/.git/kelmo"
mkdir -p "$common"
now=$(date +%s)
for i in $(seq 0 19); do
  wt="$dir/repo"; [ $((i % 5)) -ne 0 ] && wt="$dir/repo-wt$((i % 5))"
  key=$(echo "$wt" | tr -c 'A-Za-z0-9\n' '_')
  printf '{"agent":"claude","session":"s%d","workdir":"%s","phase":"working","detail":"","prompt":"p","turns":1,"started_at":%d,"updated_at":%d}\n' \
    "$i" "$wt" "$now" "$now" >"$common/agent-$key--s$i.json"
done

# Six live sessions of the big repository (sess-14 to sess-19); sess-19, in big-wt1, edited
# d2/f100.txt there less than a minute ago.
big_common="$dir/big/.git/kelmo"
mkdir -p "$big_common"
for i in $(seq 0 5); do
  wt="$dir/big-wt$((i % 3 + 1))"
  key=$(echo "$wt" | tr -c 'A-Za-z0-9\n' '_')
  printf '{"agent":"claude","session":"sess-%d","workdir":"%s","phase":"working","detail":"","prompt":"p","turns":1,"started_at":%d,"updated_at":%d}\n' \
    "$((19 - i))" "$wt" "$now" "$now" >"$big_common/agent-$key--sess-$((19 - i)).json"
done
printf '{"hook_event_name":"PreToolUse","session_id":"bench","cwd":"%s","tool_name":"Edit","tool_input":{"file_path":"%s/d2/f100.txt"}}' \
  "$dir/big-wt1" "$dir/big-wt1" >"$dir/edit.json"
printf '{"hook_event_name":"PreToolUse","session_id":"bench","cwd":"%s","tool_name":"Bash","tool_input":{"command":"make"}}' \
  "$dir/big-wt1/d1" >"$dir/bash.json"
printf '{"hook_event_name":"Stop","session_id":"bench","cwd":"%s","last_assistant_message":"Done: the parser reads the payload once."}' \
  "$dir/big-wt1" >"$dir/stop.json"

printf '{"hook_event_name":"PreToolUse","session_id":"bench","cwd":"%s","tool_name":"Edit","tool_input":{"file_path":"%s/f1.txt"}}' \
  "$dir/repo-wt1" "$dir/repo-wt1" >"$dir/pre.json"
printf '{"hook_event_name":"PostToolUse","session_id":"bench","cwd":"%s","tool_name":"Edit"}' \
  "$dir/repo-wt1" >"$dir/post.json"
