#!/usr/bin/env bash
# The installed hook chain of the Claude Code integration as Claude Code runs it (the entry's
# command through sh, the hook script, the launcher, kelmo), beside kelmo called directly with
# the same PostToolUse payload. Both read the payload through one sh (the entry's command is
# run by a shell anyway), so the difference is what the script and the launcher add: it
# should stay within about 3 ms.
# Usage: bench/claude_hooks.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target kelmo >/dev/null
kelmo=$build/bin/kelmo

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home KELMO_DB=$tmp/kelmo.db
unset CLAUDE_CONFIG_DIR
repo=$tmp/repo
git init -q -b main "$repo"
echo hello >"$repo/README.md"
git -C "$repo" -c user.name=b -c user.email=b@example.com add README.md
git -C "$repo" -c user.name=b -c user.email=b@example.com commit -qm first

# The launcher and the script as the integration writes them.
dir=$HOME/.claude/kelmo
mkdir -p "$HOME/.kelmo/bin" "$dir"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$kelmo" >"$HOME/.kelmo/bin/kelmo"
printf '#!/bin/sh\n# kelmo hook script bench\nexec "%s" edit-guard\n' \
  "$HOME/.kelmo/bin/kelmo" >"$dir/edit-guard.sh"
chmod 0755 "$HOME/.kelmo/bin/kelmo" "$dir/edit-guard.sh"

payload=$tmp/posttooluse.json
printf '{"hook_event_name":"PostToolUse","session_id":"bench","cwd":"%s","tool_name":"Bash","tool_input":{"command":"ls"}}\n' \
  "$repo" >"$payload"

cd "$repo"
hyperfine --warmup 20 --runs 300 -N \
  -n chain "sh -c '\"$dir/edit-guard.sh\" < $payload'" \
  -n direct "sh -c '\"$kelmo\" edit-guard < $payload'"
