#!/usr/bin/env python3
"""Runs corveld on the sample system with the machine formats and checks them.

    check_reports.py CORVELD SAMPLE_SYSTEM SCHEMA

Every JSON Lines record validates against the schema; the JSON Lines report
agrees with the text report of the same run options (one program record per
checked file, as many listed records as the text has program lines, the
summary's counts equal to the statistics); CSV holds the same programs; a run
with the machine formats writes the same text as a plain run; --fail-on and
--compare end with the statuses they promise.
"""
import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from prerequisites import absent  # noqa: E402

try:
    import jsonschema
except ImportError:
    absent("Python's jsonschema is not installed", "run scripts/install-deps.sh")

CORVELD, SAMPLE, SCHEMA = sys.argv[1:4]
del sys.argv[1:4]

with open(SCHEMA) as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))

OPTION_SETS = [
    ["$*.*.*"],
    ["$system.sys*.*,LIB $zrn1.*.*"],
    ["$*.*.*,showmissing"],
    ["$data.apps.*,LIB $zrn1.lib.zlib800,SHOWALL"],
    ["$data.apps.*,SHOWALL,SHOWMISSING,LIB \\*.$ZRN1.*.*"],
    ["\\prod.$*.*.*"],
    ["\\*.$*.*.*"],
    ["$data.app{nn}.*,LIB \\*.$*.*.*"],
    ["$data.nosuch.*"],
]


# Every run at one document time, so that two runs' reports compare byte for
# byte whatever second each starts in.
FIXED_TIME = {**os.environ, "SOURCE_DATE_EPOCH": "1700000000"}


def run(*args, image=SAMPLE):
    return subprocess.run([CORVELD, "--system", image, *args], capture_output=True,
                          env=FIXED_TIME)


def records(text):
    lines = text.splitlines()
    parsed = [json.loads(line) for line in lines]
    for record in parsed:
        VALIDATOR.validate(record)
    return parsed


def text_facts(report):
    """The program lines and statistics of a text report."""
    lines = report.decode().splitlines()
    program_lines = [
        l for l in lines
        if l.startswith("Can't open ") or l.startswith("NmL: ") or l[30:34] == "->  "
    ]
    stats = {}
    code = None
    for l in lines:
        m = re.match(r"(.{36})(\d+)$", l)
        if not m:
            continue
        label, value = m.group(1).strip(), int(m.group(2))
        if label.startswith("Checked files with code"):
            code = label.split()[-1].rstrip(":")
            stats[code] = {"checked": value}
        elif label.startswith("Number of executables"):
            stats[code]["executables"] = value
        elif label.startswith("Total executables with library"):
            stats[code]["with_library"] = value
        elif label.startswith("Executables with matching library"):
            stats[code]["matching"] = value
        elif label.startswith("Number of object files in error"):
            stats["errors"] = value
    return program_lines, stats


def assert_rows_as_wide_as_header(test, raw):
    """Every CSV row has exactly the header's number of fields."""
    table = list(csv.reader(io.StringIO(raw, newline="")))
    for row in table[1:]:
        test.assertEqual(len(row), len(table[0]), row)


DLL_MEMBERS = ("dlls", "dlls_complete", "dlls_problem")


def check_dlls(test, words, plainText, plainJsonl):
    """--dlls adds to the text report and the records, and changes nothing else."""
    text = run("--dlls", *words)
    test.assertTrue(text.stdout.startswith(plainText), text.stdout)
    recs = records(run("--dlls", "--format", "jsonl", *words).stdout.decode())
    before = records(plainJsonl.decode())
    test.assertTrue(recs[0]["options"].pop("dlls"))
    summary = recs[-1]
    dlls = summary.pop("dlls")
    test.assertEqual(summary["findings"].pop("missing_dll"), dlls["incomplete_programs"])
    files = {r["name"]: r for r in recs if r["type"] == "dll"}
    programs = [r for r in recs if r["type"] == "program"]
    resolved = [r for r in programs if r["dlls"] is not None]
    test.assertEqual(dlls["programs"], len(resolved))
    test.assertEqual(dlls["incomplete_programs"], sum(not r["dlls_complete"] for r in resolved))
    test.assertEqual(sum(dlls["files"].values()), len(files))
    for record in resolved:
        test.assertIn(record["code"], (700, 800), record["name"])
        for need in record["dlls"]:
            test.assertEqual(need["resolved"] is None, need["status"] == "missing", need)
            if need["resolved"] is not None:
                test.assertEqual(files[need["resolved"]]["status"], need["status"])
    for record in programs:
        for member in DLL_MEMBERS:
            record.pop(member)
    test.assertEqual([r for r in recs if r["type"] != "dll"], before, words)


class AgreesWithText(unittest.TestCase):
    def test_every_option_set(self):
        for words in OPTION_SETS:
            with self.subTest(words=words), tempfile.TemporaryDirectory() as tmp:
                plain = run(*words)
                self.assertEqual(plain.returncode, 0, plain.stderr)
                jsonl, csvfile = os.path.join(tmp, "r.jsonl"), os.path.join(tmp, "r.csv")
                both = run("--format", "text", "--format", "jsonl=" + jsonl,
                           "--format", "csv=" + csvfile, *words)
                self.assertEqual(both.stdout, plain.stdout)
                self.assertEqual(both.stderr, plain.stderr)

                with open(jsonl, "rb") as f:
                    data = f.read()
                data.decode("utf-8")  # valid UTF-8
                recs = records(data.decode())
                self.assertEqual(recs[0]["type"], "header")
                self.assertEqual(recs[-1]["type"], "summary")
                programs = [r for r in recs if r["type"] == "program"]
                summary = recs[-1]
                # A gate fails on a run that inspected no program file.
                self.assertEqual(both.returncode, 3 if summary["programs"] == 0 else 0,
                                 both.stderr)
                self.assertEqual(summary["exit_status"], both.returncode)

                lines, stats = text_facts(plain.stdout)
                self.assertEqual(sum(r["listed"] for r in programs), len(lines))
                self.assertEqual(summary["listed"], len(lines))
                self.assertEqual(summary["errors"], stats["errors"])
                checked = sum(c["checked"] for c in summary["codes"].values())
                self.assertEqual(len(programs), checked)
                self.assertEqual(summary["programs"], checked)
                for code, counts in stats.items():
                    if code == "errors":
                        continue
                    for key, value in counts.items():
                        self.assertEqual(summary["codes"][code][key], value, (code, key))
                # Listed records in the order of the text's lines.
                listed_names = [r["shown_name"] for r in programs if r["listed"]]
                for name, line in zip(listed_names, lines):
                    self.assertIn(name.split(".")[-1], line)
                for status in summary["statuses"]:
                    self.assertEqual(summary["statuses"][status],
                                     sum(r["status"] == status for r in programs))

                with open(csvfile, newline="") as f:
                    raw = f.read()
                rows = list(csv.DictReader(io.StringIO(raw, newline="")))
                self.assertTrue(raw == "" or raw.endswith("\r\n"))
                assert_rows_as_wide_as_header(self, raw)
                self.assertEqual([r["name"] for r in rows], [p["name"] for p in programs])
                for row, program in zip(rows, programs):
                    self.assertEqual(row["status"], program["status"])
                    self.assertEqual(row["library"], program["library"] or "")
                    self.assertEqual(row["listed"], "true" if program["listed"] else "false")

                alone = run("--format", "jsonl", *words)
                self.assertEqual(alone.returncode, both.returncode)
                self.assertEqual(alone.stdout, data)

                # --explain changes nothing of the text report, and every
                # program whose library is missing or remote gets its reason.
                explained = run("--explain", *words)
                self.assertEqual(explained.returncode, both.returncode, explained.stderr)
                self.assertEqual(explained.stdout, plain.stdout)
                recs = records(run("--explain", "--format", "jsonl", *words).stdout.decode())
                self.assertTrue(recs[0]["options"]["explain"])
                for r in recs:
                    if r["type"] == "program" and r["status"] in ("missing", "remote"):
                        self.assertIsNotNone(r["reason"], r["name"])
                for library in recs[-1]["libraries"]:
                    if library["status"] != "bound":
                        self.assertIsNotNone(library["explain"], library["name"])
                self.assertFalse(any(r.get("reason") for r in programs))
                check_dlls(self, words, plain.stdout, data)


class Explain(unittest.TestCase):
    def test_blocks_on_standard_error_and_the_lookups_in_jsonl(self):
        result = run("--explain", "\\*.$*.*.*")
        self.assertEqual(result.returncode, 0)
        err = result.stderr.decode().splitlines()
        self.assertEqual(err[0], "5 programs bind $ZRN1.LIB.GONE800: $ZRN1.LIB holds no file "
                         "GONE800 (first: $DATA.APP04.MAIN, $DATA.APP08.MAIN, $DATA.APP12.MAIN, ...)")
        self.assertIn("1 program binds \\PROD.$ZRN1.LIB.MISSING: \\PROD.$ZRN1.LIB holds no file "
                      "MISSING (first: \\PROD.$DATA.APPS.BILLING)", err)
        summary = records(run("--explain", "--format", "jsonl", "\\*.$*.*.*").stdout.decode())[-1]
        libraries = {l["name"]: l for l in summary["libraries"]}
        prodlib = libraries["\\PROD.$ZRN1.LIB.PRODLIB"]
        self.assertEqual((prodlib["remote_status"], prodlib["code"], prodlib["explain"]["reason"]),
                         ("present", 800, "present_on_node"))
        missing = libraries["\\PROD.$ZRN1.LIB.MISSING"]
        self.assertEqual((missing["remote_status"], missing["explain"]["reason"]),
                         ("absent", "file_absent"))
        self.assertEqual(libraries["\\DEMO.$ZRN1.LIB.ZLIB800"]["explain"], None)
        csvrows = list(csv.DictReader(io.StringIO(
            run("--explain", "--format", "csv", "\\*.$*.*.*").stdout.decode(), newline="")))
        self.assertEqual({r["reason"] for r in csvrows if r["status"] == "missing"}, {"file_absent"})


class FailOn(unittest.TestCase):
    def test_statuses(self):
        plain = run("$*.*.*")
        for args, status in [
            (["--fail-on", "missing", "$*.*.*"], 3),
            (["--fail-on", "remote", "$*.*.*"], 3),
            (["--fail-on", "error", "$*.*.*"], 3),
            (["--fail-on", "any", "$*.*.*"], 3),
            (["--fail-on", "missing", "$data.app01.*"], 0),
            (["--fail-on", "error,remote", "$system.*.*"], 0),
            # A remote library absent on its node, whose tree the image holds.
            (["--fail-on", "remote_absent", "\\*.$*.*.*"], 3),
            (["--fail-on", "remote_absent", "$*.*.*"], 0),
            # Findings count after the LIB filter, as the text shows them.
            (["--fail-on", "missing", "$*.*.*,LIB $system.*.*"], 0),
            (["--fail-on", "missing", "$*.*.*,LIB $system.*.*,SHOWALL"], 0),
            # A LIB template that the missing and remote libraries pass.
            (["--fail-on", "missing", "$*.*.*,LIB $zrn1.*.*"], 3),
            (["--fail-on", "remote", "$*.*.*,LIB \\prod.$*.*.*"], 3),
        ]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
        same = run("--fail-on", "missing", "$*.*.*")
        self.assertEqual(same.stdout, plain.stdout)
        summary = json.loads(run("--fail-on", "missing", "--format", "jsonl",
                                 "$*.*.*").stdout.splitlines()[-1])
        self.assertEqual(summary["exit_status"], 3)


class Compare(unittest.TestCase):
    def test_one_library_removed_and_one_program_added(self):
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "image")
            shutil.copytree(SAMPLE, image)
            old = os.path.join(tmp, "old.jsonl")
            self.assertEqual(run("--format", "jsonl=" + old, "$*.*.*", image=image).returncode, 0)
            self.assertEqual(run("--compare", old, "--fail-on", "changed", "$*.*.*",
                                 image=image).returncode, 0)

            os.remove(os.path.join(image, "G/zrn1/lib/tnslib,100"))
            shutil.copy(os.path.join(image, "G/data/apps/orders,100"),
                        os.path.join(image, "G/data/apps/neworder,100"))

            plain = run("$*.*.*", image=image)
            text = run("--compare", old, "$*.*.*", image=image)
            self.assertEqual(text.returncode, 0)
            self.assertEqual(text.stdout, plain.stdout)
            err = text.stderr.decode()
            self.assertTrue(err.startswith("Changes since " + old + " (taken 2023-11-14T22:13:20Z)"
                                           ": 1 added, 1 removed, "
                                           "0 library changed, 2 status changed\n"), err)

            new = run("--compare", old, "--fail-on", "changed", "--format", "jsonl", "$*.*.*",
                      image=image)
            self.assertEqual(new.returncode, 3)
            recs = records(new.stdout.decode())
            changes = sorted((r.get("change"), r["name"]) for r in recs
                             if r.get("change") is not None)
            self.assertEqual(changes, [
                ("added", "\\DEMO.$DATA.APPS.NEWORDER"),
                ("removed", "\\DEMO.$ZRN1.LIB.TNSLIB"),
                ("status_changed", "\\DEMO.$DATA.APPS.ORDERS"),
                ("status_changed", "\\DEMO.$SYSTEM.SYS02.ZMON"),
            ])
            # A removed record keeps the status the earlier report gave it.
            gone = next(r for r in recs if r["type"] == "removed")
            self.assertEqual(gone["status"], "not_executable")
            self.assertEqual(recs[-1]["changes"], {"added": 1, "removed": 1,
                                                   "library_changed": 0, "status_changed": 2,
                                                   "same_templates": True})
            # The changes grouped by cause, largest first, each naming its library.
            self.assertEqual(err.splitlines()[1:], [
                "  2 programs: library $ZRN1.LIB.TNSLIB: bound -> missing "
                "(first: $DATA.APPS.ORDERS, $SYSTEM.SYS02.ZMON)",
                "  1 program:  added, $ZRN1.LIB.TNSLIB (missing): $DATA.APPS.NEWORDER",
                "  1 program:  removed, no library (not_executable): $ZRN1.LIB.TNSLIB",
            ])
            orders = next(r for r in recs if r.get("shown_name") == "$DATA.APPS.ORDERS")
            self.assertEqual((orders["previous_status"], orders["previous_library"]),
                             ("bound", "\\DEMO.$ZRN1.LIB.TNSLIB"))
            added = next(r for r in recs if r.get("change") == "added")
            self.assertEqual((added["previous_status"], added["previous_library"]), (None, None))

            # CSV with --compare: a row for the removed program, every row as
            # wide as the header.
            csvfile = os.path.join(tmp, "new.csv")
            run("--compare", old, "--format", "csv=" + csvfile, "$*.*.*", image=image)
            with open(csvfile, newline="") as f:
                raw = f.read()
            assert_rows_as_wide_as_header(self, raw)
            rows = list(csv.DictReader(io.StringIO(raw, newline="")))
            removed = [r for r in rows if r["change"] == "removed"]
            self.assertEqual([r["name"] for r in removed], ["\\DEMO.$ZRN1.LIB.TNSLIB"])
            self.assertEqual(removed[0]["previous_status"], "not_executable")
            self.assertEqual(removed[0]["path"], "")
            # Its status says it is gone: no filter on a status counts it.
            self.assertEqual(removed[0]["status"], "removed")
            self.assertEqual([r for r in rows if r["status"] == "removed"], removed)

            # A baseline of another template is refused; taken with
            # --compare-any, it says so, on standard error and in the summary.
            refused = run("--compare", old, "--format", "jsonl", "$data.*.*", image=image)
            self.assertEqual((refused.returncode, refused.stdout), (2, b""))
            self.assertEqual(len(refused.stderr.decode().splitlines()), 1, refused.stderr)
            other = run("--compare", old, "--compare-any", "--format", "jsonl", "$data.*.*",
                        image=image)
            self.assertIn("corveld: the earlier report scanned \\DEMO.$*.*.*, this run "
                          "\\DEMO.$DATA.*.*: programs outside either show as added or "
                          "removed\n", other.stderr.decode())
            self.assertFalse(records(other.stdout.decode())[-1]["changes"]["same_templates"])
            self.assertEqual(recs[-1]["exit_status"], 3)
            tnslib = [l for l in recs[-1]["libraries"] if l["name"] == "\\DEMO.$ZRN1.LIB.TNSLIB"]
            self.assertEqual([(l["status"], l["since"]) for l in tnslib], [("missing", "bound")])
            self.assertTrue(all(r["change"] is None for r in recs
                                if r["type"] == "program" and r["name"] not in
                                {c[1] for c in changes}))


    def test_a_removed_program_alone_is_a_change(self):
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "image")
            shutil.copytree(SAMPLE, image)
            old = os.path.join(tmp, "old.jsonl")
            self.assertEqual(run("--format", "jsonl=" + old, "$*.*.*", image=image).returncode, 0)
            os.remove(os.path.join(image, "G/data/apps/orders,100"))
            new = run("--compare", old, "--fail-on", "changed", "--format", "jsonl", "$*.*.*",
                      image=image)
            self.assertEqual(new.returncode, 3, new.stderr)
            self.assertIn("--fail-on changed: 1 changed\n", new.stderr.decode())
            summary = records(new.stdout.decode())[-1]
            self.assertEqual(summary["changes"]["removed"], 1)
            self.assertEqual(summary["fail_on_triggered"], ["changed"])


class Reproducible(unittest.TestCase):
    """Under SOURCE_DATE_EPOCH or --reproducible every machine format gives the
    same bytes for the same image wherever it lies: the documents' time is
    SOURCE_DATE_EPOCH's, the image is named "." (every path is relative to
    it); --reproducible without SOURCE_DATE_EPOCH is refused, never 1970."""

    FORMATS = ("jsonl", "html", "cyclonedx", "dot", "csv")

    def reports(self, image, out, extra=(), epoch=None):
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        os.makedirs(out)
        formats = [a for f in self.FORMATS for a in ("--format", f"{f}={os.path.join(out, f)}")]
        result = subprocess.run([CORVELD, "--system", image, *extra, *formats, "$*.*.*"],
                                capture_output=True, env=env)
        written = {}
        for f in self.FORMATS:
            if os.path.exists(os.path.join(out, f)):
                with open(os.path.join(out, f), "rb") as file:
                    written[f] = file.read()
        return result, written

    def test_same_bytes_wherever_the_image_lies(self):
        with tempfile.TemporaryDirectory() as tmp:
            there = os.path.join(tmp, "elsewhere", "copy")
            shutil.copytree(SAMPLE, there)
            for extra in ((), ("--reproducible",)):
                with self.subTest(extra=extra):
                    _, first = self.reports(SAMPLE, os.path.join(tmp, f"a{len(extra)}"), extra,
                                            "1700000000")
                    _, second = self.reports(there, os.path.join(tmp, f"b{len(extra)}"), extra,
                                             "1700000000")
                    self.assertEqual(sorted(first), sorted(self.FORMATS))
                    for f in self.FORMATS:
                        self.assertEqual(first[f], second[f], f)
                        self.assertNotIn(os.path.abspath(SAMPLE).encode(), first[f], f)
                    header = records(first["jsonl"].decode())[0]
                    self.assertEqual((header["image"], header["time"]),
                                     (".", "2023-11-14T22:13:20Z"))
                    self.assertIn(b'"written":"2023-11-14T22:13:20Z"', first["html"])
            # Without a fixed time a report names where the image lies.
            _, plain = self.reports(there, os.path.join(tmp, "plain"))
            self.assertEqual(records(plain["jsonl"].decode())[0]["image"], os.path.realpath(there))

    def test_reproducible_without_a_time_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            result, written = self.reports(SAMPLE, os.path.join(tmp, "out"), ("--reproducible",))
            self.assertEqual(result.returncode, 2)
            self.assertEqual(written, {})
            self.assertEqual(result.stdout, b"")
            lines = result.stderr.decode().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("--reproducible needs SOURCE_DATE_EPOCH", lines[0])


if __name__ == "__main__":
    unittest.main()
