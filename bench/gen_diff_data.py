#!/usr/bin/env python3
"""Writes the inputs of the diff benchmarks, the same bytes on every run.

  gen_diff_data.py pair OUT_DIR   old.txt and new.txt: 1 MiB of source-like lines each, the
                                  new one with 10% of the lines edited at scattered places
                                  (lines rewritten, inserted and removed)
  gen_diff_data.py tree REPO [FILES=1000] [LINES=2000]
                                  a git repository with FILES files of LINES lines in one
                                  commit, every file then edited in the working tree at
                                  scattered places (about 1% of its lines)
"""
import os
import random
import subprocess
import sys

NAMES = ("value count index buffer result parser config token reader writer cursor offset "
         "length height width source target status error entry node child parent").split()
CALLS = ("read write parse flush reset update resize append insert remove find lookup "
         "emit notify close open").split()


def source_line(rng):
    """One line of C-like code: mostly distinct statements, with the blank, brace and
    return lines that repeat in real code."""
    k = rng.random()
    indent = "    " * rng.randint(0, 3)
    if k < 0.08:
        return "\n"
    if k < 0.14:
        return indent + "}\n"
    if k < 0.18:
        return indent + "return " + rng.choice(NAMES) + ";\n"
    if k < 0.30:
        return "%sif (%s_%d > %d) {\n" % (indent, rng.choice(NAMES), rng.randint(0, 99),
                                          rng.randint(0, 999))
    return "%s%s_%d = %s(%s, %d);\n" % (indent, rng.choice(NAMES), rng.randint(0, 99),
                                        rng.choice(CALLS), rng.choice(NAMES), rng.randint(0, 9999))


def lines_of(rng, count):
    return [source_line(rng) for _ in range(count)]


def edit(rng, lines, share):
    """Edits about `share` of the lines, each at a place of its own."""
    out = []
    for line in lines:
        if rng.random() >= share:
            out.append(line)
            continue
        k = rng.random()
        if k < 0.6:
            out.append(source_line(rng))  # rewritten
        elif k < 0.8:
            out.append(line)
            out.append(source_line(rng))  # a new line after it
        # else removed
    return out


def write(path, lines):
    with open(path, "w", newline="") as f:
        f.writelines(lines)


def pair(out_dir):
    rng = random.Random(1130)
    lines, size = [], 0
    while size < 1 << 20:
        line = source_line(rng)
        if size + len(line) > 1 << 20:
            break
        lines.append(line)
        size += len(line)
    new = edit(rng, lines, 0.10)
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "old.txt"), lines)
    write(os.path.join(out_dir, "new.txt"), new)


def tree(repo, files, lines_per_file):
    rng = random.Random(1000)
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null",
               GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="bench@example.com",
               GIT_COMMITTER_NAME="bench", GIT_COMMITTER_EMAIL="bench@example.com")

    def git(*args):
        subprocess.run(["git", "-C", repo] + list(args), check=True, env=env,
                       stdout=subprocess.DEVNULL)

    os.makedirs(repo, exist_ok=True)
    git("init", "-q", "-b", "main")
    texts = []
    for i in range(files):
        path = os.path.join(repo, "src", "m%02d" % (i % 40), "file%04d.c" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = lines_of(rng, lines_per_file)
        write(path, text)
        texts.append((path, text))
    git("add", "-A")
    git("commit", "-q", "-m", "files")
    for path, text in texts:
        write(path, edit(rng, text, 0.01))
    git("status", "--porcelain")  # refreshes the index's file stamps


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "pair":
        pair(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "tree":
        files = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
        lines = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
        tree(sys.argv[2], files, lines)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
