#!/usr/bin/env bash
# Start-up cost of the kelmo executable against a bare C program printing one line.
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target benchmarks >/dev/null
hyperfine --warmup 20 --runs 300 -N \
  "$build/bench/bench_hello" \
  "$build/bin/kelmo help"
