#!/usr/bin/env bash
# Times `kelmo session-context` on a workspace of 20 projects with 5 worktrees each (a main
# one and 4 linked), 50 agent state files and a ledger of 10,000 turns, beside a shell loop
# running `git -C <root> worktree list` over the 20 projects; 100 runs after 5 warm-ups each.
#   bench/hooks/session_context.sh <build folder> [fixture folder]
set -euo pipefail
build=$1 dir=${2:-$build/session-context-fixture}
cmake --build "$build" --target kelmo bench_timeit >/dev/null
kelmo=$build/bin/kelmo timeit=$build/bench/bench_timeit
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b

if [ ! -f "$dir/ledger.db" ]; then
  rm -rf "$dir" && mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
  now=$(date +%s)
  worktrees=()
  for p in $(seq -w 1 20); do
    root=$dir/p$p
    git init -q -b main "$root"
    for i in $(seq 1 20); do echo "line $i" >"$root/f$i.txt"; done
    git -C "$root" add -A && git -C "$root" commit -qm base
    worktrees+=("$root")
    for w in 1 2 3 4; do
      git -C "$root" worktree add -q -b "wt$w" "$root-wt$w"
      worktrees+=("$root-wt$w")
    done
  done
  # Every other worktree has an agent at work: 50 state files.
  for i in $(seq 0 2 99); do
    wt=${worktrees[$i]}
    common=$(git -C "$wt" rev-parse --path-format=absolute --git-common-dir)/kelmo
    mkdir -p "$common"
    key=$(echo "$wt" | tr -c 'A-Za-z0-9\n' '_')
    printf '{"agent":"claude","session":"s%d","workdir":"%s","phase":"working","detail":"编辑 f1.txt","prompt":"p","turns":3,"started_at":%d,"updated_at":%d}\n' \
      "$i" "$wt" "$now" "$now" >"$common/agent-$key--s$i.json"
  done

  # The ledger's schema comes from kelmo itself; then the projects and turns in bulk.
  echo '{}' | KELMO_DB="$dir/ledger.db" HOME="$dir" "$kelmo" session-context >/dev/null
  sqlite3 "$dir/ledger.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO projects (root, name, added_at)
  SELECT '$dir/p' || printf('%02d', i), 'p' || printf('%02d', i), $now FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
INSERT INTO turns (ts, session, workdir, branch, head, prompt, summary, checkpoint, files)
  SELECT $now - 10000 + i, 'sess-' || (i % 400),
         '$dir/p' || printf('%02d', i % 20 + 1) || CASE (i / 20) % 5 WHEN 0 THEN '' ELSE '-wt' || ((i / 20) % 5) END,
         'main', printf('%040d', i), '把 f' || (i % 20) || '.txt 里的错误改掉', '改好了,测试都过了。',
         printf('%040x', i), '["f' || (i % 20) || '.txt"]' FROM n;
SQL
  printf '{"hook_event_name":"SessionStart","session_id":"bench","cwd":"%s"}' "$dir/p01-wt1" \
    >"$dir/start.json"
  printf '%s\n' "${worktrees[@]}" | grep -v -- '-wt' >"$dir/roots"
fi

export KELMO_DB=$dir/ledger.db HOME=$dir
"$timeit" 100 5 "$dir/start.json" "$kelmo" session-context
"$timeit" 100 5 "$dir/roots" bash -c 'while read -r r; do git -C "$r" worktree list; done'
