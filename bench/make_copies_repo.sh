#!/usr/bin/env bash
# Makes a repository of copies of /usr/include and /usr/share/doc (regular files only,
# "copy-N/usr/..."), committed, until it holds the given number of files.
# With "index" the files are not written: the index (and the commit) names them, all with
# one empty blob, for work that reads only the list of tracked files.
# Usage: bench/make_copies_repo.sh <folder> [files=20000] [files|index]
set -euo pipefail
dir=$1
files=${2:-20000}
mode=${3:-files}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com

rm -rf "$dir"
mkdir -p "$dir"
git -C "$dir" init -q -b main
list=$(mktemp)
trap 'rm -f "$list"' EXIT
(cd / && find usr/include usr/share/doc -type f) >"$list"
blob=$(git -C "$dir" hash-object -w --stdin </dev/null)
copy=0
left=$files
while ((left > 0)); do
  if [ "$mode" = index ]; then
    head -n "$left" "$list" | sed "s,^,100644 $blob\tcopy-$copy/," |
      git -C "$dir" update-index --add --index-info
  else
    head -n "$left" "$list" | tar -C / -cf - -T - | tar -C "$dir" -xf - --transform "s,^,copy-$copy/,"
  fi
  left=$((left - $(wc -l <"$list")))
  copy=$((copy + 1))
done
[ "$mode" = index ] || git -C "$dir" add -A
git -C "$dir" commit -q -m "copies"
echo "$(git -C "$dir" ls-files | wc -l) tracked files ($mode): $dir"
