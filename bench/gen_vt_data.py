#!/usr/bin/env python3
"""Writes the terminal throughput inputs: plain.txt (mixed ASCII and CJK lines) and sgr.txt
(the same kind of lines with a 256-colour or truecolour SGR on every word), each about
100 MB, CR LF line ends, the same bytes on every run.

Usage: gen_vt_data.py OUT_DIR [MEGABYTES]
"""
import os
import random
import sys

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there been one all we their has would when if "
         "so no will can more other its into than then these two may first any could only new "
         "commit branch merge rebase worktree status diff index build error warning passed "
         "src/main.cpp include/term.h 0x7ffd3a21 2024-06-01T12:00:00Z -Wall -O2 [ok] (42) "
         "--verbose key=value {json} <tag> path/to/file.txt").split()


def cjk_word(rng):
    return "".join(chr(rng.randint(0x4E00, 0x9FFF)) for _ in range(rng.randint(1, 6)))


def line_words(rng):
    """The words of one line: mostly ASCII, one line in four CJK with ASCII mixed in;
    one in twenty longer than the 200 columns of the terminal."""
    cjk = rng.random() < 0.25
    width = rng.randint(200, 400) if rng.random() < 0.05 else rng.randint(10, 190)
    words, used = [], 0
    while used < width:
        w = cjk_word(rng) if cjk and rng.random() < 0.7 else rng.choice(WORDS)
        words.append(w)
        used += len(w) * (2 if cjk and ord(w[0]) >= 0x4E00 else 1) + 1
    return words


def sgr(rng):
    if rng.random() < 0.5:
        return "\x1b[38;5;%dm" % rng.randint(0, 255)
    return "\x1b[38;2;%d;%d;%dm" % (rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255))


def write(path, size, styled):
    rng = random.Random(1 if styled else 0)
    # A pool of lines, drawn from in random order: quick to write, still varied.
    pool = []
    for _ in range(20000):
        words = line_words(rng)
        if styled:
            text = " ".join(sgr(rng) + w for w in words) + "\x1b[0m"
        else:
            text = " ".join(words)
        pool.append((text + "\r\n").encode())
    written = 0
    with open(path, "wb") as out:
        while written < size:
            block = b"".join(rng.choice(pool) for _ in range(2000))
            block = block[: size - written]
            out.write(block)
            written += len(block)


def main():
    out_dir = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) > 2 else 100) * 1000 * 1000
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "plain.txt"), size, False)
    write(os.path.join(out_dir, "sgr.txt"), size, True)


if __name__ == "__main__":
    main()
