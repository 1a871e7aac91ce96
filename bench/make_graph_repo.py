#!/usr/bin/env python3
"""Makes the repository the commit-graph benchmark runs on, through git fast-import.

History: `commits` empty commits, one a minute, on up to 16 lines of work at once; a new
line forks from the commit just made, and now and then a commit merges another line in
(two parents, or an octopus of four). Everything ends merged into main, which HEAD is on.
References: 5,000 branches and tags at random commits (2,000 local branches, 1,000 branches
of origin, 1,000 lightweight and 1,000 annotated tags), origin/main and origin/HEAD, and 500
agent checkpoints refs/kelmo/agent/<session>: each a commit made within an hour after one
of the last 4,000 commits, on top of it, and reached by no branch. References are packed at the end, as a clone
leaves them.

Usage: bench/make_graph_repo.py <folder> [commits=200000]
"""
import os
import random
import shutil
import subprocess
import sys

T0 = 1_600_000_000


def main() -> None:
    folder = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    rng = random.Random(8)
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["git", "-C", folder, "init", "-q", "-b", "main"], check=True, env=env)

    out = []
    w = out.append

    def commit(ref: str, mark: int, time: int, subject: str, parents: list) -> None:
        msg = f"{subject}\n\nGenerated for the graph benchmark.\n".encode()
        w(f"commit {ref}\nmark :{mark}\n")
        w(f"author Dev {mark % 97} <dev{mark % 97}@example.com> {time} +0000\n")
        w(f"committer Dev {mark % 97} <dev{mark % 97}@example.com> {time} +0000\n")
        w(f"data {len(msg)}\n{msg.decode()}\n")
        if parents:
            w(f"from :{parents[0]}\n")
        for p in parents[1:]:
            w(f"merge :{p}\n")
        w("\n")

    # Line 0 is main; the other lines' refs are scratch names, removed at the end.
    tips = {0: None}
    next_line = 1
    for mark in range(1, total + 1):
        time = T0 + 60 * mark
        active = list(tips)
        line = rng.choice(active) if rng.random() < 0.6 else 0
        parents = [tips[line]] if tips[line] else []
        others = [l for l in active if l not in (0, line)]
        merged = []
        if mark > total - 30:
            # The last commits merge every open line into main, one at a time.
            line, parents = 0, [tips[0]]
            merged = [l for l in active if l != 0][:1]
        elif others and rng.random() < 0.05:
            # Mostly one line; now and then an octopus of two or three.
            merged = rng.sample(others, min(1 if rng.random() < 0.9 else 3, len(others)))
        for l in merged:
            parents.append(tips.pop(l))
        ref = "refs/heads/main" if line == 0 else f"refs/heads/line-{line}"
        commit(ref, mark, time, f"change {mark} on line {line}", parents)
        tips[line] = mark
        if mark < total - 30 and rng.random() < 0.08 and len(tips) < 16:
            tips[next_line] = mark
            next_line += 1
    assert list(tips) == [0], "every line is merged into main"

    def at() -> int:
        return rng.randint(1, total)

    for i in range(2000):
        w(f"reset refs/heads/b-{i:04d}\nfrom :{at()}\n\n")
    for i in range(1000):
        w(f"reset refs/remotes/origin/r-{i:04d}\nfrom :{at()}\n\n")
    for i in range(1000):
        w(f"reset refs/tags/light-{i:04d}\nfrom :{at()}\n\n")
    for i in range(1000):
        text = f"release {i}\n"
        w(f"tag v{i:04d}\nfrom :{at()}\n")
        w(f"tagger Rel <rel@example.com> {T0 + 60 * total} +0000\n")
        w(f"data {len(text)}\n{text}\n")
    w(f"reset refs/remotes/origin/main\nfrom :{tips[0]}\n\n")
    # Checkpoints: one commit each, within an hour after a commit of the last three days.
    for i in range(500):
        mark = total + 1 + i
        base = rng.randint(max(1, total - 4000), total)
        session = f"{rng.getrandbits(128):032x}"
        commit(f"refs/kelmo/agent/{session}", mark, T0 + 60 * base + rng.randint(1, 3600),
               f"checkpoint {i}", [base])

    stream = "".join(out).encode()
    subprocess.run(["git", "-C", folder, "fast-import", "--quiet"], input=stream, check=True,
                   env=env)
    git = ["git", "-C", folder]
    lines = subprocess.run(git + ["for-each-ref", "--format=%(refname)", "refs/heads/line-*"],
                           check=True, env=env, capture_output=True, text=True).stdout.split()
    subprocess.run(git + ["update-ref", "--stdin"], check=True, env=env,
                   input="".join(f"delete {r}\n" for r in lines).encode())
    subprocess.run(git + ["symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"],
                   check=True, env=env)
    subprocess.run(git + ["pack-refs", "--all"], check=True, env=env)
    print(f"{total} commits, 5,000 branches and tags, 500 checkpoints: {folder}")


if __name__ == "__main__":
    main()
