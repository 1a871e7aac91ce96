#!/bin/sh
# Runs the example in a real X11 window (under Xvfb when there is one, else on $DISPLAY) and has
# it write its window as a PNG; skipped (77) when no X server is at hand.
set -eu
bin=$1
out=$(mktemp -d)/example.png
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a env QT_QPA_PLATFORM=xcb "$bin" --snapshot "$out"
elif [ -n "${DISPLAY:-}" ]; then
  env QT_QPA_PLATFORM=xcb "$bin" --snapshot "$out"
else
  echo "no X server: skipped"
  exit 77
fi
test -s "$out"
rm -rf "$(dirname "$out")"
