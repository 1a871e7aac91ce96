#!/usr/bin/env python3
"""Writes a Claude Code configuration folder for the session index benchmark, the same bytes
on every run: OUT/projects/<project>/<session>.jsonl, SESSIONS logs of about
TOTAL_MB / SESSIONS each. A session has 200 searchable texts (prompts and assistant
answers), tool calls, and long tool results that carry most of the bytes, as real logs do.
The working folders lie under WORK (/home/dev/work by default).

Usage: gen_claude_logs.py OUT [SESSIONS=5000] [TOTAL_MB=1000] [WORK=/home/dev/work]
"""
import json
import os
import random
import sys

WORDS = ("the a of to and in is that for it on with as this be are was by not or from at "
         "function parser index refresh branch worktree commit merge test build error fix "
         "cache buffer offset line file folder session search query result value config "
         "handler thread lock mutex queue update render layout widget window terminal "
         "snapshot ledger record summary prompt token stream chunk memory latency").split()
TOOLS = ("Bash", "Read", "Edit", "Grep", "Write")
MESSAGES_PER_SESSION = 200
PROMPT_EVERY = 8  # one prompt per this many texts; the rest are answers


def sentence(rng, lo, hi):
    return " ".join(rng.choices(WORDS, k=rng.randint(lo, hi))).capitalize() + "."


def tool_output(rng):
    """A long command output: many short lines, escaped into one JSON string."""
    lines = []
    for _ in range(rng.randint(40, 160)):
        lines.append("src/%s/%s.cpp:%d: %s" % (rng.choice(WORDS), rng.choice(WORDS),
                                                rng.randint(1, 4000), sentence(rng, 4, 12)))
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    total = (int(sys.argv[3]) if len(sys.argv) > 3 else 1000) * 1000 * 1000
    work = sys.argv[4] if len(sys.argv) > 4 else "/home/dev/work"
    per_session = total // sessions
    rng = random.Random(2111)
    # Outputs are drawn from a pool: generating each anew would make the generator the slow part.
    outputs = [json.dumps(tool_output(rng)) for _ in range(400)]

    for s in range(sessions):
        project = s % 60
        cwd = "%s/repo-%02d" % (work, project)
        folder = os.path.join(out, "projects", cwd.replace("/", "-"))
        os.makedirs(folder, exist_ok=True)
        sid = "%08x-0000-4000-8000-%012x" % (s, s)
        branch = "feature-%d" % (s % 7)
        day = 1 + s % 28
        rows = []
        size = 0
        second = 0

        def add(row):
            nonlocal size
            rows.append(row)
            size += len(row) + 1

        def stamp():
            nonlocal second
            second += 1
            return "2025-03-%02dT%02d:%02d:%02d.%03dZ" % (day, second // 3600 % 24,
                                                         second // 60 % 60, second % 60,
                                                         rng.randint(0, 999))

        head = ('{"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"%s",'
                '"sessionId":"%s","version":"1.0.0","gitBranch":"%s",' % (cwd, sid, branch))
        for m in range(MESSAGES_PER_SESSION):
            here = cwd if m % 50 else cwd + "/src"
            h = head.replace(cwd, here, 1)
            if m % PROMPT_EVERY == 0:
                add(h + '"type":"user","message":{"role":"user","content":%s},'
                    '"uuid":"u%d","timestamp":"%s"}' % (json.dumps(sentence(rng, 6, 30)), m,
                                                          stamp()))
                continue
            add(h + '"message":{"id":"msg_%d","type":"message","role":"assistant",'
                '"model":"claude","content":[{"type":"text","text":%s}],"stop_reason":null,'
                '"usage":{"input_tokens":%d,"output_tokens":%d}},"type":"assistant",'
                '"uuid":"a%d","timestamp":"%s"}' % (m, json.dumps(sentence(rng, 10, 50)),
                                                     rng.randint(10, 9999), rng.randint(10, 999),
                                                     m, stamp()))
            if m % 4 == 1:
                add(h + '"message":{"role":"assistant","content":[{"type":"tool_use",'
                    '"id":"t%d","name":"%s","input":{"command":%s}}]},"type":"assistant",'
                    '"uuid":"c%d","timestamp":"%s"}' % (m, rng.choice(TOOLS),
                                                         json.dumps(sentence(rng, 3, 8)), m,
                                                         stamp()))
        # Tool results fill the session up to its share of the bytes, spread between the texts.
        results = []
        while size < per_session:
            row = (head + '"type":"user","message":{"role":"user","content":[{"tool_use_id":'
                   '"t%d","type":"tool_result","content":%s}]},"uuid":"r%d","timestamp":"%s"}'
                   % (len(results), rng.choice(outputs), len(results), stamp()))
            results.append(row)
            size += len(row) + 1
        for row in results:
            rows.insert(rng.randint(0, len(rows)), row)
        with open(os.path.join(folder, sid + ".jsonl"), "w") as f:
            f.write("\n".join(rows))
            f.write("\n")


if __name__ == "__main__":
    main()
