#!/bin/sh
# Copies the application's line icons, with the licence, from an unpacked npm package
# lucide-static into ../lucide. Pinned to the kit's version, 1.62.0:
#   npm pack lucide-static@1.62.0 && tar xzf lucide-static-1.62.0.tgz && update-icons.sh package
# Run by hand when the pinned version changes; the build never runs it.
set -eu

if [ $# -ne 1 ] || [ ! -d "$1/icons" ]; then
  echo "usage: $0 UNPACKED_LUCIDE_STATIC_DIR" >&2
  exit 2
fi
src="$1/icons"
icons="$(cd "$(dirname "$0")/.." && pwd)/lucide"

# The icons the views ask for by name.
names='x bot eye tag copy file flag lock plug plus scan send check clock cloud globe image inbox
minus timer cherry eraser folder search sprout undo-2 eye-off history network package trash-2
circle-x code-xml ellipsis settings terminal bell-ring file-code file-json file-text git-graph
git-merge arrow-left chevron-up git-branch panel-left refresh-cw rotate-ccw arrow-right
folder-open git-compare panel-right pencil-line chevron-down circle-alert circle-check
circle-minus list-restart chevron-right external-link loader-circle cloud-download
triangle-alert git-branch-plus panel-left-open square-terminal arrow-left-right
corner-down-left git-pull-request layout-dashboard panel-left-close panel-right-open
panel-right-close arrow-down-to-line arrow-up-from-line message-square-text
git-commit-horizontal message-circle-question-mark'

rm -f "$icons"/*.svg
for name in $names; do
  if [ ! -f "$src/$name.svg" ]; then
    echo "the package has no icon \"$name\"" >&2
    exit 1
  fi
  cp "$src/$name.svg" "$icons/$name.svg"
done
cp "$1/LICENSE" "$icons/LICENSE"
echo "copied $(ls "$icons"/*.svg | wc -l) icons into $icons"
