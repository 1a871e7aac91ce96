#!/usr/bin/env python3
"""Makes a repository shaped like a long-lived project's history, through git fast-import.

Size: `commits` commits (85,000 by default) over `files` files (4,800) in nested folders,
each commit but merges adding a line to one file; messages with a subject and a body of a few lines.
Shape: topic branches forked from main as it stood a few hundred commits earlier, a few
commits each, merged into next and later into main, so that hundreds of topics are open at
any row of the history in date order; now and then an octopus merge of three or four topics,
and side projects with roots of their own merged in. main is merged into next now and then.
References (packed, as a clone leaves them): main, next and maint, their origin/ twins and
origin/HEAD, 600 annotated release tags along main, 300 lightweight tags, 400 local branches
and 400 origin/ branches at topic tips, and 100 agent checkpoints refs/kelmo/agent/<session>
each on top of one of the last commits. The objects are repacked into one pack; no
commit-graph file is written (the benchmarks write one when they want it).

Usage: bench/make_history_repo.py <folder> [commits=85000] [files=4800]
"""
import os
import random
import shutil
import subprocess
import sys

T0 = 1_200_000_000
WORDS = ("add fix use the for in of to a and with when not read write make test doc "
         "refactor config path index object commit tree blob ref branch merge rebase "
         "diff log status worktree pack cache lock hash parse error message option").split()


class Text:
    """Lines of words, drawn from a fixed pool so that a long history is made quickly."""

    def __init__(self, rng: random.Random) -> None:
        self.rng = rng
        self.pool = [" ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 12)))
                     for _ in range(4096)]

    def line(self) -> str:
        return self.pool[self.rng.getrandbits(12)]

    def lines(self, n: int) -> str:
        return "\n".join(self.line() for _ in range(n))


class Files:
    """The tracked files and their contents; a change adds a line to a file."""

    def __init__(self, text: Text, count: int) -> None:
        self.text = text
        rng = text.rng
        dirs = [f"dir{i:02d}" for i in range(24)] + [f"dir{i:02d}/sub{j}"
                                                      for i in range(8) for j in range(6)]
        self.paths = [f"{rng.choice(dirs)}/file{i:04d}.c" for i in range(count)]
        self.data = [(text.lines(rng.randint(10, 60)) + "\n").encode() for _ in self.paths]

    def change(self, index: int) -> bytes:
        self.data[index] += (self.text.line() + "\n").encode()
        return self.data[index]


def main() -> None:
    folder = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 85_000
    nfiles = int(sys.argv[3]) if len(sys.argv) > 3 else 4_800
    rng = random.Random(55)
    # fast-import grows and shrinks its heap all the time; keeping the heap spares the
    # address-space flushes that otherwise take most of its time on a virtual machine.
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null",
               MALLOC_TRIM_THRESHOLD_="4000000000", MALLOC_TOP_PAD_="268435456",
               MALLOC_MMAP_THRESHOLD_="268435456")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    git = ["git", "-C", folder]
    subprocess.run(git + ["init", "-q", "-b", "main"], check=True, env=env)
    importer = subprocess.Popen(git + ["fast-import", "--quiet", "--depth=20"],
                                stdin=subprocess.PIPE, env=env)
    out = importer.stdin
    text = Text(rng)
    files = Files(text, nfiles)
    marks = 0
    time = T0

    def commit(ref: str, parents: list, changes: list, subject: str) -> int:
        nonlocal marks, time
        marks += 1
        time += rng.randint(20, 160)
        who = f"Dev {rng.randrange(300)} <dev@example.com>"
        body = text.lines(rng.randint(2, 8))
        msg = f"{subject}\n\n{body}\n\nSigned-off-by: {who}\n".encode()
        head = [f"commit {ref}\nmark :{marks}\n",
                f"author {who} {time - rng.randint(0, 86400 * 30)} +0000\n",
                f"committer {who} {time} +0000\n", f"data {len(msg)}\n"]
        out.write("".join(head).encode() + msg + b"\n")
        tail = []
        if parents:
            tail.append(f"from :{parents[0]}\n")
        tail += [f"merge :{p}\n" for p in parents[1:]]
        out.write("".join(tail).encode())
        for index in changes:
            data = files.change(index)
            out.write(f"M 100644 inline {files.paths[index]}\ndata {len(data)}\n".encode())
            out.write(data + b"\n")
        out.write(b"\n")
        return marks

    def some_files() -> list:
        return [rng.randrange(nfiles)]

    # The first commit adds every file.
    root = commit("refs/heads/main", [], list(range(nfiles)), "initial import")
    main_line = [root]  # main's commits, oldest first
    next_tip = commit("refs/heads/next", [root], some_files(), "start next")
    topics = []  # open topics: [ref, tip, commits left, merged into next]
    side = None  # an open side project with a root of its own: [ref, tip, commits left]
    topic_no = 0
    tips = []  # tips of finished topics, for branch references
    while marks < total - 2:
        roll = rng.random()
        if roll < 0.07 or not topics:
            # A new topic, forked from main as it stood a few hundred commits ago.
            back = min(len(main_line) - 1, int(rng.expovariate(1 / 250)))
            base = main_line[-1 - back]
            topic_no += 1
            ref = f"refs/heads/topic-{topic_no}"
            tip = commit(ref, [base], some_files(), f"topic {topic_no}: {text.line()}")
            topics.append([ref, tip, rng.randint(0, 9), False])
        elif roll < 0.08 and side is None and len(main_line) > 1000:
            topic_no += 1
            ref = f"refs/heads/side-{topic_no}"
            side = [ref, commit(ref, [], some_files(), f"side project {topic_no}"),
                    rng.randint(20, 200)]
        elif roll < 0.15 and side is not None:
            if side[2] > 0:
                side[1] = commit(side[0], [side[1]], some_files(), f"side: {text.line()}")
                side[2] -= 1
            else:
                main_line.append(commit("refs/heads/main", [main_line[-1], side[1]], [],
                                        f"Merge side project {side[0][11:]}"))
                side = None
        elif roll < 0.60:
            t = rng.choice(topics)
            if t[2] > 0:
                t[1] = commit(t[0], [t[1]], some_files(), f"{t[0][11:]}: {text.line()}")
                t[2] -= 1
            elif not t[3]:
                next_tip = commit("refs/heads/next", [next_tip, t[1]], [],
                                  f"Merge branch '{t[0][11:]}' into next")
                t[3] = True
            else:
                topics.remove(t)
                tips.append(t[1])
                main_line.append(commit("refs/heads/main", [main_line[-1], t[1]], [],
                                        f"Merge branch '{t[0][11:]}'"))
        elif roll < 0.605:
            ready = [t for t in topics if t[2] == 0][:3]
            if len(ready) >= 2:
                for t in ready:
                    topics.remove(t)
                    tips.append(t[1])
                main_line.append(commit("refs/heads/main", [main_line[-1]] + [t[1] for t in ready],
                                        [], "Merge branches " + ", ".join(t[0][11:] for t in ready)))
        elif roll < 0.62:
            next_tip = commit("refs/heads/next", [next_tip, main_line[-1]], [],
                              "Sync with main")
        else:
            main_line.append(commit("refs/heads/main", [main_line[-1]], some_files(),
                                    text.line()))
    # Open work is left as it stands: its tips are reached through their branches.
    maint = main_line[len(main_line) * 9 // 10]
    out.write(f"reset refs/heads/maint\nfrom :{maint}\n\n".encode())
    for name, mark in (("main", main_line[-1]), ("next", next_tip), ("maint", maint)):
        out.write(f"reset refs/remotes/origin/{name}\nfrom :{mark}\n\n".encode())
    open_tips = [t[1] for t in topics]
    pool = tips + open_tips
    for i in range(400):
        out.write(f"reset refs/heads/b-{i:04d}\nfrom :{rng.choice(pool)}\n\n".encode())
        out.write(f"reset refs/remotes/origin/t-{i:04d}\nfrom :{rng.choice(pool)}\n\n".encode())
    step = max(1, len(main_line) // 600)
    for i in range(600):
        note = f"release {i}\n"
        out.write(f"tag v{i // 100}.{i % 100}\nfrom :{main_line[min(i * step, len(main_line) - 1)]}\n"
                  f"tagger Rel <rel@example.com> {T0 + i * 1000} +0000\n"
                  f"data {len(note)}\n{note}\n".encode())
    for i in range(300):
        out.write(f"reset refs/tags/light-{i:03d}\nfrom :{rng.choice(main_line)}\n\n".encode())
    for i in range(100):
        base = main_line[-1 - rng.randrange(min(200, len(main_line)))]
        session = f"{rng.getrandbits(128):032x}"
        commit(f"refs/kelmo/agent/{session}", [base], some_files(), f"checkpoint {i}")
    out.close()
    if importer.wait() != 0:
        sys.exit("fast-import failed")

    # Scratch topic and side references go; the topics stay reachable from main, next and
    # the b-/t- branches.
    refs = subprocess.run(git + ["for-each-ref", "--format=%(refname)", "refs/heads/topic-*",
                                 "refs/heads/side-*"],
                          check=True, env=env, capture_output=True, text=True).stdout.split()
    subprocess.run(git + ["update-ref", "--stdin"], check=True, env=env,
                   input="".join(f"delete {r}\n" for r in refs).encode())
    subprocess.run(git + ["symbolic-ref", "refs/remotes/origin/HEAD",
                          "refs/remotes/origin/main"], check=True, env=env)
    subprocess.run(git + ["checkout", "-q", "-f", "main"], check=True, env=env)
    subprocess.run(git + ["repack", "-a", "-d", "-q"], check=True, env=env)
    subprocess.run(git + ["pack-refs", "--all"], check=True, env=env)
    subprocess.run(git + ["prune"], check=True, env=env)
    count = subprocess.run(git + ["rev-list", "--all", "--count"], check=True, env=env,
                           capture_output=True, text=True).stdout.strip()
    print(f"{count} commits reachable, {nfiles} files: {folder}")


if __name__ == "__main__":
    main()
