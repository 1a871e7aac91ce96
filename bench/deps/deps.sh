#!/usr/bin/env bash
# `kelmo deps` over 10 generated projects of 5,000 files each, with node_modules and target
# folders of 20,000 files, beside `find` walking the same roots with the same depth limit and
# pruning (the manifest walk is what `deps` and the who-touches tool pay on every call).
# Usage: bench/deps/deps.sh [build folder]   (needs hyperfine and git)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
kelmo=$(cd "$build" && pwd)/bin/kelmo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KELMO_DB=$work/kelmo.db HOME=$work/home
mkdir -p "$HOME"

python3 "$here/make_projects.py" "$work/projects" 10
for p in "$work"/projects/*; do
  git -C "$p" init -q -b main
  printf '{"hook_event_name":"SessionStart","session_id":"bench","cwd":"%s"}' "$p" |
    "$kelmo" agent-event >/dev/null
done
"$kelmo" deps | head -n 5

# The same walk as the manifest search: up to four folder levels, tool and hidden folders pruned.
find_cmd="find $work/projects/* -maxdepth 5 \( -type d \( -name out -o -name .git -o -name dist \
-o -name build -o -name .next -o -name target -o -name vendor -o -name node_modules -o -name '.*' \) \
-mindepth 1 -prune \) -o \( \( -name Cargo.toml -o -name package.json -o -name go.mod \) -print \)"
hyperfine -N -w 3 -r 20 "$kelmo deps" "sh -c \"$find_cmd\""
