#!/usr/bin/env bash
# `kelmo mcp` answering 200 requests per process, beside the start of a bare /bin/true.
# Runs in a temporary folder outside any repository and inside a fresh one, since the server
# looks for its agent session in the repository it starts in.
# Usage: bench/mcp/run.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-20}
cmake --build "$build" --target kelmo bench_mcp >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KELMO_DB=$tmp/kelmo.db
unset CLAUDE_CODE_SESSION_ID
echo "outside a repository:"
(cd "$tmp" && "$build/bench/bench_mcp" "$build/bin/kelmo" "$runs")
git init -q "$tmp/repo"
echo "inside a repository:"
(cd "$tmp/repo" && "$build/bench/bench_mcp" "$build/bin/kelmo" "$runs")
