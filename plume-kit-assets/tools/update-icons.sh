#!/bin/sh
# Copies the kit's line icons from the npm package lucide-static into ../icons, with the
# package's licence. Run by hand when the pinned version changes; the build never runs it.
# The drawings of our own (github, resize-corner, window-*) are left alone.
set -eu

VERSION=1.62.0
here=$(cd "$(dirname "$0")" && pwd)
icons="$here/../icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "lucide-static@$VERSION" >/dev/null && tar xzf lucide-static-*.tgz)
src="$work/package/icons"

# "<our name> <lucide name>": the names that differ from the package's.
map='close x
dash minus
inspector square-dashed-mouse-pointer
sort-ascending chevrons-up-down
sort-descending chevrons-up-down
star-fill star'

# Our names that are the package's names as they are.
same='a-large-small arrow-down arrow-left arrow-right arrow-up asterisk ban battery
battery-charging battery-full battery-low battery-medium battery-warning bell book-open bot
building-2 calendar case-sensitive chart-pie check chevron-down chevron-left chevron-right
chevron-up chevrons-up-down circle-alert circle-check circle-user circle-x copy cpu delete
ellipsis ellipsis-vertical external-link eye eye-off file file-text folder folder-closed
folder-open frame gallery-vertical-end globe hard-drive heart heart-off inbox info
layout-dashboard loader loader-circle map maximize memory-stick menu mic minimize minus moon
network palette panel-bottom panel-bottom-open panel-left panel-left-close panel-left-open
panel-right panel-right-close panel-right-open pause play plus redo redo-2 refresh-cw replace
rotate-cw search settings settings-2 square square-terminal star star-off sun thumbs-down
thumbs-up triangle-alert undo undo-2 user'

copy() { # ours theirs
  if [ ! -f "$src/$2.svg" ]; then
    echo "lucide-static $VERSION has no icon \"$2\" (for \"$1\")" >&2
    exit 1
  fi
  cp "$src/$2.svg" "$icons/$1.svg"
}

for name in $same; do copy "$name" "$name"; done
echo "$map" | while read -r ours theirs; do copy "$ours" "$theirs"; done

# The filled star: the outline with its inside painted in the same colour.
sed -i 's/fill="none"/fill="currentColor"/' "$icons/star-fill.svg"

cp "$work/package/LICENSE" "$icons/LICENSE"
echo "copied from lucide-static $VERSION into $icons"
