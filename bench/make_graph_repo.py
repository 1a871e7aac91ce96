#!/usr/bin/env python3
"""Makes a repository for the commit graph's benchmarks, through git fast-import.

Shape: `commits` commits (100,000 by default) without file changes, one a minute; 40 branches
open at any time, each forked from main and growing a few commits at a time, about 30 % of the
commits merges (a branch merged into main, then forked again from main's tip), now and then an
octopus merge of three branches. References: main, the 40 branches and their origin/ twins at
random older commits, and 200 tags along main (half of them annotated), packed.

With --people the commits are those of a team at work: the authors ann, bob, cleo, dev and eli
in turn, a commit every 30 s ending a minute ago, and every 20th subject a "Fix …" (5,000 of
100,000), for the filters' and the search's benchmarks.

Usage: bench/make_graph_repo.py <folder> [commits=100000] [--people]
"""
import os
import random
import shutil
import subprocess
import sys
import time

T0 = 1_500_000_000
PEOPLE = ["ann", "bob", "cleo", "dev", "eli"]
BRANCHES = 40
TAGS = 200


def main() -> None:
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    args = [a for a in sys.argv[1:] if a != "--people"]
    people = "--people" in sys.argv[1:]
    folder = args[0]
    total = int(args[1]) if len(args) > 1 else 100_000
    start, gap = (int(time.time()) - 60 - total * 30, 30) if people else (T0, 60)
    rng = random.Random(112)
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    subprocess.run(["git", "init", "-q", "-b", "main", folder], check=True)

    out = []
    mark = 0
    main_line = []

    def commit(ref: str, parents: list, subject: str) -> int:
        nonlocal mark
        mark += 1
        when = start + mark * gap
        who = PEOPLE[mark % len(PEOPLE)] if people else f"Dev{mark % 17}"
        if people and mark % 20 == 0:
            subject = f"Fix {subject[0].lower()}{subject[1:]}"
        msg = f"{subject}\n"  # ASCII: its length is its size in bytes
        out.append(f"commit {ref}\nmark :{mark}\n"
                   f"author {who} <{who.lower()}@example.com> {when} +0000\n"
                   f"committer {who} <{who.lower()}@example.com> {when} +0000\n"
                   f"data {len(msg)}\n{msg}")
        if parents:
            out.append(f"from :{parents[0]}\n")
        for p in parents[1:]:
            out.append(f"merge :{p}\n")
        out.append("\n")
        return mark

    main_line.append(commit("refs/heads/main", [], "Start"))
    tips = [None] * BRANCHES  # each branch's tip, None until it forks
    while mark < total:
        roll = rng.random()
        b = rng.randrange(BRANCHES)
        if roll < 0.55 and tips[b] is not None:
            parents = [main_line[-1], tips[b]]
            tips[b] = None
            if rng.random() < 0.05:
                for other in rng.sample(range(BRANCHES), 4):
                    if other != b and tips[other] is not None and len(parents) < 4:
                        parents.append(tips[other])
                        tips[other] = None
            main_line.append(commit("refs/heads/main", parents, f"Merge branch b{b}"))
        elif roll < 0.85:
            base = tips[b] if tips[b] is not None else main_line[-1 - rng.randrange(
                min(len(main_line), 30))]
            tips[b] = commit(f"refs/heads/b{b}", [base], f"Work on b{b} ({mark})")
        else:
            main_line.append(commit("refs/heads/main", [main_line[-1]], f"Change {mark}"))
    for b in range(BRANCHES):
        at = tips[b] if tips[b] is not None else main_line[-1 - rng.randrange(200)]
        out.append(f"reset refs/heads/b{b}\nfrom :{at}\n\n")
        out.append(f"reset refs/remotes/origin/b{b}\nfrom :{at}\n\n")
    out.append(f"reset refs/remotes/origin/main\nfrom :{main_line[-1]}\n\n")
    step = max(1, len(main_line) // TAGS)
    for i in range(TAGS):
        at = main_line[min(len(main_line) - 1, i * step)]
        if i % 2:
            out.append(f"tag v{i}\nfrom :{at}\ntagger T <t@example.com> {T0} +0000\n"
                       f"data 8\nrelease\n\n")
        else:
            out.append(f"reset refs/tags/l{i}\nfrom :{at}\n\n")
    data = "".join(out).encode()
    subprocess.run(["git", "-C", folder, "fast-import", "--quiet"], input=data, check=True)
    subprocess.run(["git", "-C", folder, "pack-refs", "--all"], check=True)
    subprocess.run(["git", "-C", folder, "checkout", "-q", "main"], check=True)


if __name__ == "__main__":
    main()
