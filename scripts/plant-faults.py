#!/usr/bin/env python3
"""Plants faults in the program one at a time and runs the tests against each.

A fault is one classic change of one line: a relational operator flipped or
moved by one, && and || swapped, an integer constant moved by one, true and
false swapped, a call statement deleted, a returned value replaced by the
type's empty value. Lines are drawn at random, each line of code equally
likely (so a file is chosen by its size), from three groups:

  - at least --outer sites in the formats, the launcher and the explanations;
  - exactly --read-ahead sites in the read-ahead;
  - the rest anywhere else in src/ (outside the read-ahead).

For each site the file is changed, the build brought up to date and the whole
CTest suite run (it stops at the first failure). The file is then put back
from the git index, always, even after Ctrl-C. A site ends as "no-compile"
(excluded), "caught" (a test failed or timed out) or "survived".

  scripts/plant-faults.py --seed 7 --count 90 [--build build] [--out FILE]
  scripts/plant-faults.py --seed 8 --count 25 --changed-since 4169320
  scripts/plant-faults.py --seed 7 --count 90 --list      # the sites only

--changed-since draws only from the lines of src/ that changed since the
commit, or with --whole-files from every line of the files that changed (the
group quotas do not apply). --only N,M replays chosen rows of a
table. The table is Markdown: site, change, outcome.

Run it in a clone whose working tree has no changes of its own in src/: the
file is restored from the index. The tests that need the browser and the
CycloneDX schemas must run, not skip: install them first
(scripts/install-test-schemas.sh; npm ci in tests/browser); the script sets
CORVELD_REQUIRE_ALL_TESTS.
"""

import argparse
import os
import random
import resource
import re
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

OUTER_PREFIXES = ("src/formats/", "src/launcher/", "src/report/explain")
READ_AHEAD_PREFIX = "src/guardian/read_ahead"
# Test hosts are linked only into tests and fuzz targets, never the program.
EXCLUDED_PREFIXES = ("src/guardian/testing/",)

RELATIONAL_SWAPS = {
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
    "==": ["!="],
    "!=": ["=="],
}
# Binary operators are spaced in this code base (clang-format), template
# brackets and shifts are not, so a spaced operator is a comparison.
RELATIONAL = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LOGICAL = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
INTEGER = re.compile(r"(?<![\w.'])(\d+)([uUlL]*)(?![\w.'])")
BOOLEAN = re.compile(r"\b(true|false)\b")
CALL_STATEMENT = re.compile(r"^(\s*)(?:\(void\)\s*)?[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*\(.*\);\s*$")
RETURN_VALUE = re.compile(r"^(\s*return\s+)(.+);\s*$")
# A failed test in CTest's progress lines: "Test  #42: Name ....***Failed".
FAILED_TEST = re.compile(r"Test +#\d+: (\S+) \.*\*+(?:Failed|Timeout|Exception)")
STRING_OR_CHAR = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'')
NOT_A_STATEMENT = re.compile(
    r"^\s*(#|//|/\*|\*|assert\(|static_assert|case\b|default:|template\b|using\b|namespace\b)")
DECLARATION_WORDS = re.compile(r"^\s*(return|if|for|while|switch|delete|throw|co_\w+)\b")


@dataclass
class Site:
    path: str
    line: int  # 1-based
    kind: str
    before: str
    after: str
    outcome: str = ""
    caughtBy: str = ""  # the tests that failed
    seconds: float = 0.0

    def describe(self) -> str:
        return f"`{shorten(self.before.strip())}` → `{shorten(self.after.strip())}`"


def shorten(text: str, limit: int = 90) -> str:
    text = text.replace("|", "\\|")
    return text if len(text) <= limit else text[: limit - 1] + "…"


def code_spans(line: str):
    """The parts of a line outside string and character literals and after no //."""
    masked = STRING_OR_CHAR.sub(lambda m: "\0" * len(m.group()), line)
    comment = masked.find("//")
    end = comment if comment >= 0 else len(line)
    return masked[:end]


def mutations(line: str):
    """Every single change this pass may make to a line, as (kind, new line)."""
    if NOT_A_STATEMENT.match(line) or not line.strip():
        return []
    code = code_spans(line)
    found = []

    def replace(match_start, match_end, text):
        return line[:match_start] + text + line[match_end:]

    for m in RELATIONAL.finditer(code):
        for other in RELATIONAL_SWAPS[m.group(1)]:
            found.append(("relational", replace(m.start(), m.end(), other)))
    for m in LOGICAL.finditer(code):
        other = "||" if m.group(1) == "&&" else "&&"
        found.append(("logical", replace(m.start(), m.end(), other)))
    for m in INTEGER.finditer(code):
        value = int(m.group(1))
        for moved in (value + 1, value - 1):
            if moved >= 0:
                found.append(("constant", replace(m.start(1), m.end(1), str(moved))))
    for m in BOOLEAN.finditer(code):
        other = "false" if m.group(1) == "true" else "true"
        found.append(("boolean", replace(m.start(), m.end(), other)))
    whole_statement = code.count("(") == code.count(")")
    if (CALL_STATEMENT.match(code) and whole_statement and not DECLARATION_WORDS.match(code)
            and " = " not in code):
        indent = CALL_STATEMENT.match(code).group(1)
        found.append(("delete-call", indent + ";  // planted: call deleted\n"))
    ret = RETURN_VALUE.match(code)
    if ret and ret.group(2).strip() not in ("{}", "true", "false") and not ret.group(2).strip().isdigit():
        found.append(("return-value", ret.group(1) + "{};\n"))
    return found


def source_files():
    listed = subprocess.run(["git", "ls-files", "src"], cwd=REPO, check=True,
                            capture_output=True, text=True).stdout.split()
    return sorted(p for p in listed if p.endswith((".cpp", ".h"))
                  and not p.startswith(EXCLUDED_PREFIXES))


def candidate_lines(files, only_lines=None):
    """(path, line number, mutations) for every line that can be changed."""
    out = []
    for path in files:
        text = (REPO / path).read_text().splitlines(keepends=True)
        in_block_comment = False
        for number, line in enumerate(text, start=1):
            stripped = line.strip()
            if in_block_comment:
                in_block_comment = "*/" not in stripped
                continue
            if stripped.startswith("/*"):
                in_block_comment = "*/" not in stripped
                continue
            if only_lines is not None and number not in only_lines.get(path, ()):
                continue
            found = mutations(line)
            if found:
                out.append((path, number, found))
    return out


def changed_lines(commit):
    """The lines of src/ added or changed since commit, by file."""
    diff = subprocess.run(["git", "diff", "-U0", commit, "--", "src"], cwd=REPO, check=True,
                          capture_output=True, text=True).stdout
    lines, path = {}, None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            path = row[6:] if row.startswith("+++ b/") else None
        elif row.startswith("@@") and path:
            m = re.search(r"\+(\d+)(?:,(\d+))?", row)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            lines.setdefault(path, set()).update(range(start, start + count))
    return lines


def draw(rng, pool, count, taken):
    """count sites from pool, one line each, a line never twice."""
    pool = [c for c in pool if (c[0], c[1]) not in taken]
    chosen = rng.sample(pool, min(count, len(pool)))
    sites = []
    for path, number, found in chosen:
        kind, after = rng.choice(found)
        before = (REPO / path).read_text().splitlines(keepends=True)[number - 1]
        sites.append(Site(path, number, kind, before, after))
        taken.add((path, number))
    return sites


def pick_sites(args):
    rng = random.Random(args.seed)
    files = source_files()
    taken = set()
    if args.changed_since:
        changed = changed_lines(args.changed_since)
        lines = None if args.whole_files else changed
        pool = candidate_lines([f for f in files if f in changed], lines)
        return draw(rng, pool, args.count, taken)
    everything = candidate_lines(files)
    outer = [c for c in everything if c[0].startswith(OUTER_PREFIXES)]
    read_ahead = [c for c in everything if c[0].startswith(READ_AHEAD_PREFIX)]
    rest = [c for c in everything if not c[0].startswith(READ_AHEAD_PREFIX)]
    sites = draw(rng, outer, args.outer, taken)
    sites += draw(rng, read_ahead, args.read_ahead, taken)
    sites += draw(rng, rest, max(0, args.count - len(sites)), taken)
    return sites


def restore(path):
    subprocess.run(["git", "checkout", "--", path], cwd=REPO, check=True)


# A fault can make the program write without end; a test killed for its
# time leaves that program running. No file a test writes comes near this.
FILE_SIZE_LIMIT = 8 << 30


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


def run(command, timeout, output=None):
    """The command's exit status, or None when it ran out of time; its
    standard output goes to the file output when given. Its whole process
    group is ended after it, so that no program a timed-out test started goes
    on writing into the next fault's run."""
    child = subprocess.Popen(command, cwd=REPO, stdout=output or subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True,
                             preexec_fn=limit_file_size)
    try:
        return child.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    finally:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()


def try_site(site, args):
    path = REPO / site.path
    lines = path.read_text().splitlines(keepends=True)
    if lines[site.line - 1] != site.before:
        return "stale"
    lines[site.line - 1] = site.after
    path.write_text("".join(lines))
    try:
        if run(["cmake", "--build", args.build, "-j", str(args.build_jobs)], args.build_timeout) != 0:
            return "no-compile"
        with tempfile.TemporaryFile(mode="w+") as log:
            status = run(["ctest", "--test-dir", args.build, "-j", str(args.test_jobs),
                          "--stop-on-failure", "--timeout", str(args.test_timeout)],
                         args.suite_timeout, log)
            log.seek(0)
            site.caughtBy = ", ".join(FAILED_TEST.findall(log.read()))
        if status is None:
            site.caughtBy = site.caughtBy or "the suite ran out of time"
        return "survived" if status == 0 else "caught"
    finally:
        restore(site.path)


def write_table(sites, out):
    rows = ["| # | site | kind | change | outcome | caught by |", "|---|---|---|---|---|---|"]
    for i, s in enumerate(sites, start=1):
        rows.append(f"| {i} | `{s.path}:{s.line}` | {s.kind} | {s.describe()} | {s.outcome} "
                    f"| {shorten(s.caughtBy, 60)} |")
    counts = {}
    for s in sites:
        counts[s.outcome or "pending"] = counts.get(s.outcome or "pending", 0) + 1
    rows.append("")
    rows.append(", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    text = "\n".join(rows) + "\n"
    if out:
        Path(out).write_text(text)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, default=90)
    parser.add_argument("--outer", type=int, default=35,
                        help="sites in the formats, the launcher and the explanations")
    parser.add_argument("--read-ahead", type=int, default=11, help="sites in the read-ahead")
    parser.add_argument("--changed-since", metavar="COMMIT",
                        help="draw only from the lines of src/ changed since COMMIT")
    parser.add_argument("--whole-files", action="store_true",
                        help="with --changed-since, every line of the files that changed")
    parser.add_argument("--only", help="replay these rows of the table (1-based, comma separated)")
    parser.add_argument("--build", default="build")
    parser.add_argument("--build-jobs", type=int, default=2)
    parser.add_argument("--test-jobs", type=int, default=3)
    parser.add_argument("--test-timeout", type=int, default=60, help="seconds per test")
    parser.add_argument("--suite-timeout", type=int, default=600)
    parser.add_argument("--build-timeout", type=int, default=1200)
    parser.add_argument("--out", help="write the table here as it fills")
    parser.add_argument("--list", action="store_true", help="print the sites, plant nothing")
    args = parser.parse_args()

    sites = pick_sites(args)
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        for i, s in enumerate(sites, start=1):
            if i not in wanted:
                s.outcome = "skipped"
    if args.list:
        sys.stdout.write(write_table(sites, args.out))
        return 0

    os.environ["CORVELD_REQUIRE_ALL_TESTS"] = "1"
    # Ctrl-C and SIGTERM end the pass through the finally that restores the file.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    if run(["cmake", "--build", args.build, "-j", str(args.build_jobs)], args.build_timeout) != 0:
        sys.exit("plant-faults.py: the unchanged tree does not build")
    try:
        for i, site in enumerate(sites, start=1):
            if site.outcome:
                continue
            started = time.monotonic()
            site.outcome = try_site(site, args)
            site.seconds = time.monotonic() - started
            print(f"{i}/{len(sites)} {site.path}:{site.line} {site.kind} {site.outcome} "
                  f"({site.seconds:.0f} s)", flush=True)
            write_table(sites, args.out)
    except KeyboardInterrupt:
        print("interrupted; the file was restored", file=sys.stderr)
        return 130
    finally:
        # Leave the build matching the restored tree.
        run(["cmake", "--build", args.build, "-j", str(args.build_jobs)], args.build_timeout)
    sys.stdout.write(write_table(sites, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
