#!/usr/bin/env python3
"""Reads `llvm-cov export` of the fuzz corpora's replay and lists, for each
file named, the functions no input called and, in the functions some input
did call, each branch with a side no input took (FILE:LINE:COLUMN, the side,
the source line). llvm-cov keeps one record of a function several targets
hold; its counts are those of the merged profile, so of every target."""
import json
import subprocess
import sys


def main():
    export, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    wanted = {f"{root}/{f}": f for f in files}
    functions = {}
    for data in json.load(open(export))["data"]:
        for fn in data["functions"]:
            path = fn["filenames"][0]
            if path not in wanted:
                continue
            entry = functions.setdefault((path, fn["name"]), {"count": 0, "line": fn["regions"][0][0], "branches": {}})
            entry["count"] += fn["count"]
            for b in fn["branches"]:
                if fn["filenames"][b[6]] != path:
                    continue  # a branch of an expanded macro elsewhere
                sides = entry["branches"].setdefault((b[0], b[1]), [0, 0])
                sides[0] += b[4]
                sides[1] += b[5]
    names = sorted({name.split(":")[-1] for _, name in functions})
    plain = subprocess.run(["llvm-cxxfilt-14"], input="\n".join(names), capture_output=True, text=True).stdout
    demangled = dict(zip(names, plain.splitlines()))
    for path, short in wanted.items():
        source = open(path, encoding="latin-1").read().splitlines()
        mine = sorted((e["line"], name, e) for (p, name), e in functions.items() if p == path)
        for line, name, e in mine:
            if e["count"] == 0:
                print(f"{short}:{line}  never called   {demangled.get(name.split(':')[-1], name)}")
        for line, name, e in mine:
            if e["count"] == 0:
                continue
            for (bl, bc), (t, f) in sorted(e["branches"].items()):
                side = "never reached" if t == 0 and f == 0 else "never true" if t == 0 else "never false" if f == 0 else ""
                if side:
                    print(f"{short}:{bl}:{bc}  {side:13}  {source[bl - 1].strip()}")


main()
