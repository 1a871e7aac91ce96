#!/usr/bin/env bash
# The who_touches tool asked about one file of a project of 3 worktrees of 5,000 files each
# (all three with uncommitted changes, one of them of that file), with a downstream project
# and 30 cached teammate branches of 50 files each: 50 calls in one `kelmo mcp`, beside, in
# the same run, what any answer must cost at least: `git status --porcelain` in each of the
# three worktrees and one `kelmo deps` (the dependency refresh every call makes).
# Usage: bench/team/who_touches.sh [build-dir] [calls]   (needs hyperfine, python3 and git)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
calls=${2:-50}
cmake --build "$build" --target kelmo bench_mcp >/dev/null
kelmo=$build/bin/kelmo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
export KELMO_DB=$work/home/kelmo.db HOME=$work/home KELMO_LANG=en
unset CLAUDE_CODE_SESSION_ID
mkdir -p "$HOME"

shop=$work/shop app=$work/app
python3 - "$shop" "$app" <<'PY'
import os, sys
shop, app = sys.argv[1], sys.argv[2]
def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
write(f"{shop}/Cargo.toml", '[package]\nname = "shop"\n')
write(f"{shop}/web/package.json", '{"name": "@bench/shop"}')
for n in range(5000):
    write(f"{shop}/src/m{n % 50:02}/f{n:04}.rs", "".join(f"// line {i}\nfn f{i}() {{}}\n" for i in range(20)))
write(f"{app}/Cargo.toml", '[package]\nname = "app"\n[dependencies]\nshop = { path = "../shop" }\n')
for n in range(20):
    write(f"{app}/src/a{n}.rs", "fn main() {}\n")
PY
for p in "$shop" "$app"; do
  git -C "$p" init -q -b main
  git -C "$p" add -A
  git -C "$p" commit -q -m base
done
git -C "$shop" worktree add -q -b feature-1 "$work/shop-wt1"
git -C "$shop" worktree add -q -b feature-2 "$work/shop-wt2"
asked=src/m00/f0000.rs
change() { printf '// changed\n' >>"$1/$2"; }
change "$shop" "$asked"
change "$shop" src/m01/f0001.rs
for n in 0050 0100 0150 0200 0250 0300 0350; do change "$work/shop-wt1" "src/m00/f$n.rs"; done
change "$work/shop-wt1" "$asked"
echo note >"$work/shop-wt1/NOTES.txt"
change "$work/shop-wt2" src/m02/f0002.rs

# Projects and a working agent, as the hooks record them.
for p in "$shop" "$work/shop-wt1" "$app"; do
  printf '{"hook_event_name":"SessionStart","session_id":"bench-%s","cwd":"%s"}' \
    "$(basename "$p")" "$p" | "$kelmo" agent-event >/dev/null
done

# 10 teammates x 3 branches of 50 files, as a sync leaves them in the shared cache; every
# first branch changes the asked file.
python3 - "$shop/.git/kelmo/team.json" "$(date +%s)" <<'PY'
import json, sys
records = []
for i in range(10):
    for b in range(3):
        paths = [f"src/m{(n % 50):02}/f{n:04}.rs" for n in ((b * 97 + k * (7 + i)) % 5000 for k in range(50))]
        records.append({"who": f"mate{i:02}-example-com", "name": f"Teammate {i:02}",
                        "email": f"mate{i:02}@example.com", "branch": f"feature-{b}",
                        "oid": "1" * 40, "base": "2" * 40, "files": paths,
                        "ranges": [{"path": p, "lines": [[5 + 10 * b, 7 + 10 * b]]} for p in paths],
                        "updated_at": int(sys.argv[2]) - 600 * i})
with open(sys.argv[1], "w") as f:
    json.dump(records, f, separators=(",", ":"))
PY

cd "$work/shop-wt1"
request='{"name":"who_touches","arguments":{"path":"'$asked'"}}'
printf '%s\n%s\n' \
  '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' \
  '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":'"$request"'}' |
  "$kelmo" mcp | tail -n 1 |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["content"][0]["text"])' |
  head -n 12
echo

"$build/bench/bench_mcp" "$kelmo" call "$calls" who_touches "{\"path\":\"$asked\"}" \
  "$(command -v git)" -C "$shop" status --porcelain | tee "$work/served.txt"
hyperfine -N --warmup 3 --runs 30 --style none --export-json "$work/peer.json" \
  "git -C $shop status --porcelain" "git -C $work/shop-wt1 status --porcelain" \
  "git -C $work/shop-wt2 status --porcelain" "$kelmo deps" >/dev/null
python3 - "$work/peer.json" "$work/served.txt" <<'PY'
import json, re, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"{r['command']}: median {r['median'] * 1000:.3f} ms")
peer = sum(r["median"] for r in results) * 1000
served = float(re.search(r"who_touches .*: median ([0-9.]+) ms", open(sys.argv[2]).read())[1])
print(f"sum of the medians: {peer:.3f} ms; who_touches / sum: {served / peer:.2f}")
PY
