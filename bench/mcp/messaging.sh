#!/usr/bin/env bash
# The messaging tools of `kelmo mcp` between two teammates, alice and bob, on clones of one
# local bare remote:
# - `tell` to another session of alice's worktree by an 8-character id prefix, 100 calls in one
#   server, beside `history` of the same worktree, 100 calls in one server;
# - from "notifications/cancelled" to the wait marker's removal, while the wait sleeps between
#   fetches and while a fetch hangs on a stand-in ssh that takes a minute to connect;
# - from closing standard input with three waits running to the server's exit.
# Usage: bench/mcp/messaging.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-20}
cmake --build "$build" --target kelmo bench_mcp >/dev/null
kelmo=$build/bin/kelmo driver=$build/bench/bench_mcp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null KELMO_LANG=en
git init -q -b main "$tmp/seed"
git -C "$tmp/seed" -c user.name=seed -c user.email=seed@example.com commit -q --allow-empty -m base
git clone -q --bare "$tmp/seed" "$tmp/origin.git"
for who in alice bob; do
  git clone -q "$tmp/origin.git" "$tmp/$who"
  git -C "$tmp/$who" config user.name "${who^}"
  git -C "$tmp/$who" config user.email "$who@example.com"
  git -C "$tmp/$who" config kelmo.shareLive true
  mkdir -p "$tmp/$who-home"
done
as() { # as <who> <command…>: with that person's home and ledger, in their clone
  local who=$1
  shift
  (cd "$tmp/$who" && HOME=$tmp/$who-home KELMO_DB=$tmp/$who-home/kelmo.db "$@")
}
for who in alice bob alice; do as "$who" "$kelmo" team-sync >/dev/null; done

# A second session on alice's worktree, the addressee of the tells.
printf '{"hook_event_name":"SessionStart","session_id":"bbbbbbbb-bench","cwd":"%s"}' \
  "$tmp/alice" | as alice "$kelmo" agent-event --agent claude
export CLAUDE_CODE_SESSION_ID=aaaaaaaa-bench
echo "tell by prefix beside history of the same worktree:"
as alice "$driver" "$kelmo" call 100 tell '{"to":"bbbbbbbb","message":"bench"}' /bin/true |
  head -n 1
as alice "$driver" "$kelmo" call 100 history "{\"worktree\":\"$tmp/alice\"}" /bin/true |
  head -n 1

marker=$(git -C "$tmp/alice" rev-parse --path-format=absolute --git-common-dir)/kelmo/waiting-$CLAUDE_CODE_SESSION_ID
as alice "$driver" "$kelmo" cancel "$runs" Bob "$marker" 1000
as alice "$driver" "$kelmo" close "$runs" Bob "$marker" 500

# The same remote behind an ssh that takes a minute to connect.
cat >"$tmp/slow-ssh" <<EOF
#!/bin/sh
echo \$\$ >> '$tmp/ssh.log'
sleep 60
exec sh -c "\$2"
EOF
chmod +x "$tmp/slow-ssh"
touch "$tmp/ssh.log"
git -C "$tmp/alice" config ssh.variant simple
git -C "$tmp/alice" config core.sshCommand "$tmp/slow-ssh"
git -C "$tmp/alice" remote set-url origin "ssh://stand-in$tmp/origin.git"
as alice "$driver" "$kelmo" cancel "$runs" Bob "$marker" 0 "$tmp/ssh.log"
