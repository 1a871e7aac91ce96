#!/usr/bin/env python3
"""Prints the pair of a hyperfine run (its --export-json file): each command's median wall
time with its spread (min-max), and the ratio of the first command's median to the second's.
Usage: pair_ratio.py <hyperfine.json>"""
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"{r['command']:<40} median {r['median'] * 1e3:8.1f} ms "
          f"({r['min'] * 1e3:.1f}-{r['max'] * 1e3:.1f})")
if len(results) >= 2 and results[1]["median"] > 0:
    print(f"ratio {results[0]['command']} / {results[1]['command']}: "
          f"{results[0]['median'] / results[1]['median']:.2f}x")
