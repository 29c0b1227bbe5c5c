#!/usr/bin/env python3
"""Finds dependency cycles among object files: symbols used against symbols defined.

Usage: scripts/symbol-cycles.py OBJECT_FILE...   (or a build directory)

Each object file is a node; an edge runs from a file that uses a symbol to the
file that defines it. Every strongly connected component of more than one file
is a cycle and is printed; the exit status is 1 when there is one.
"""
import os
import subprocess
import sys
from collections import defaultdict


def object_files(args):
    for arg in args:
        if os.path.isdir(arg):
            for root, _, names in os.walk(arg):
                for name in names:
                    if name.endswith(".o"):
                        yield os.path.join(root, name)
        else:
            yield arg


def symbols(path):
    defined, used = set(), set()
    out = subprocess.run(["nm", "--defined-only", "-g", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        # Weak and unique symbols (inline functions, templates) are defined
        # everywhere they are used and make no dependency.
        if len(parts) >= 3 and parts[1] not in ("W", "V", "u"):
            defined.add(parts[2])
    out = subprocess.run(["nm", "--undefined-only", "-g", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if parts:
            used.add(parts[-1])
    return defined, used


def strongly_connected(nodes, edges):
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                result.append(component)

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return result


def main(argv):
    files = sorted(set(object_files(argv[1:])))
    if not files:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    definer, uses = {}, {}
    for path in files:
        defined, used = symbols(path)
        uses[path] = used
        for symbol in defined:
            definer.setdefault(symbol, path)
    edges = defaultdict(set)
    for path in files:
        for symbol in uses[path]:
            target = definer.get(symbol)
            if target is not None and target != path:
                edges[path].add(target)
    cycles = [sorted(c) for c in strongly_connected(files, edges) if len(c) > 1]
    common = os.path.commonpath(files) if len(files) > 1 else ""
    for cycle in cycles:
        print("cycle: " + " <-> ".join(os.path.relpath(p, common) for p in cycle))
    print(f"{len(files)} object files, {len(cycles)} cycles")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
