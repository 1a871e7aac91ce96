#!/usr/bin/env python3
"""Writes N projects of 5,000 source files each with manifests at several depths that point at
each other (Cargo paths, npm local and scoped dependencies, Go requirements), plus node_modules
and target folders of 20,000 files each that the manifest walk must skip."""
import os
import sys

root, count = sys.argv[1], int(sys.argv[2])


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


for i in range(count):
    p = os.path.join(root, f"p{i}")
    other = f"p{(i + 1) % count}"
    write(os.path.join(p, "Cargo.toml"),
          f'[package]\nname = "p{i}"\n[dependencies]\n{other} = {{ path = "../{other}" }}\n')
    write(os.path.join(p, "web", "package.json"),
          f'{{"name": "@bench/p{i}", "dependencies": {{"@bench/{other}": "^1", '
          f'"k": "file:../../{other}"}}}}')
    write(os.path.join(p, "svc", "a", "b", "go.mod"),
          f"module bench.example/p{i}\nrequire bench.example/{other} v1.0.0\n")
    for n in range(5000):
        write(os.path.join(p, "src", f"m{n % 50}", f"d{n % 7}", f"f{n}.rs"), "fn main() {}\n")
    for tool in ("node_modules", "target"):
        for n in range(20000):
            name = "package.json" if n % 100 == 0 else f"f{n}.js"
            write(os.path.join(p, tool, f"x{n % 200}", name), "{}")
