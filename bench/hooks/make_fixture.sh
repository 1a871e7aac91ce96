#!/usr/bin/env bash
# The hook benchmark's fixture in folder $1: a ledger with 1,000,000 events and 200,000 edits
# (ledger.db), a repository with 5 worktrees (repo, repo-wt1..4) holding 20 agent state files,
# and the hook payloads (pre.json, post.json).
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

# The ledger's schema comes from kelmo itself; then the rows in bulk.
echo '{}' | KELMO_DB="$dir/ledger.db" HOME="$dir" "$kelmo" session-context >/dev/null
sqlite3 "$dir/ledger.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO events (ts, session, workdir, kind, detail, prompt)
  SELECT 1700000000 + i, 'sess-' || (i % 500), '$dir/repo' || CASE i % 5 WHEN 0 THEN '' ELSE '-wt' || (i % 5) END,
         'PreToolUse', '编辑 f' || (i % 50) || '.txt', '' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
INSERT INTO edits (ts, session, workdir, path)
  SELECT 1700000000 + i, 'sess-' || (i % 500), '$dir/repo', 'f' || (i % 50) || '.txt' FROM n;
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

printf '{"hook_event_name":"PreToolUse","session_id":"bench","cwd":"%s","tool_name":"Edit","tool_input":{"file_path":"%s/f1.txt"}}' \
  "$dir/repo-wt1" "$dir/repo-wt1" >"$dir/pre.json"
printf '{"hook_event_name":"PostToolUse","session_id":"bench","cwd":"%s","tool_name":"Edit"}' \
  "$dir/repo-wt1" >"$dir/post.json"
