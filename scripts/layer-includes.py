#!/usr/bin/env python3
"""Checks that the renderers read only the scan result: no file of src/formats
includes a header of the host layer (guardian/) or of the launcher, except the
recorder, which observes the scan and records what the system is into the
result.

Usage: scripts/layer-includes.py SOURCE_DIR   (the repository's src/)

Prints each include that breaks the rule, as FILE:LINE: TEXT; the exit status
is 1 when there is one.
"""
import os
import re
import sys

# Folder -> (headers it may not include, by their folder; files allowed them).
RULES = {
    "formats": (("guardian/", "launcher/"), {"scan_recorder.h", "scan_recorder.cpp"}),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def offences(src):
    for folder, (forbidden, allowed) in RULES.items():
        root = os.path.join(src, folder)
        for name in sorted(os.listdir(root)):
            if name in allowed or not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if match and match.group(1).startswith(forbidden):
                        yield f"{folder}/{name}:{number}: {line.strip()}"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = list(offences(sys.argv[1]))
    for offence in found:
        print(offence)
    if found:
        print("a renderer reads only the scan result: record what it needs in ScanResult",
              file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
