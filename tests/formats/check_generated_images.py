#!/usr/bin/env python3
"""Runs corveld on generated images that no hand-made fixture covers and
checks every record of every run against the JSON Lines schema.

    check_generated_images.py CORVELD MKBENCH SCHEMA WORK_DIR

The images (mkbench, a handful of seeds) mix executables with files that are
not executable but name a library, libraries that exist, are missing or lie on
another node, unreadable headers, and both series of the system. For each,
several option sets are run with --format jsonl; every record validates.
Without LIB or SHOWMISSING the libraries of the JSON Lines summary, the
CycloneDX document, the page's data and the graph's clusters are the same
libraries with the same status, and a library that only files that are not
executable name appears in none of them.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from prerequisites import absent  # noqa: E402

try:
    import jsonschema
except ImportError:
    absent("Python's jsonschema is not installed", "run scripts/install-deps.sh")

CORVELD, MKBENCH, SCHEMA, WORK = sys.argv[1:5]
del sys.argv[1:5]

with open(SCHEMA) as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))

SEEDS = [1, 2, 3, 4, 5]
OPTION_SETS = [
    ["$*.*.*"],
    ["--explain", "$*.*.*"],
    ["$*.*.*,SHOWMISSING"],
    ["$data*.*.*,LIB $LIBS.L000.*"],
    ["--explain", "\\*.$*.*.*,SHOWALL,LIB \\*.$LIBS.*.MIS*"],
]
# The page's and the graph's word for bound.
SHOWN_STATUS = {"bound": "present", "missing": "missing", "remote": "remote"}


def image(seed):
    path = os.path.join(WORK, f"image-{seed}")
    if not os.path.isdir(path):
        subprocess.run([MKBENCH, "--volumes", "2", "--subvolumes", "3", "--files", "40",
                        "--libraries", "12", "--library-subvolumes", "3",
                        "--missing", "15", "--remote", "15", "--broken", "5",
                        "--not-executable", "40", "--os", "G06.32" if seed % 2 else "H06.25",
                        "--seed", str(seed), path], check=True, capture_output=True)
    return path


def run(system, *args):
    result = subprocess.run([CORVELD, "--system", system, *args], capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"{args}: status {result.returncode}: {result.stderr!r}")
    return result.stdout


def valid_records(text):
    records = [json.loads(line) for line in text.decode().splitlines()]
    for record in records:
        error = jsonschema.exceptions.best_match(VALIDATOR.iter_errors(record))
        if error is not None:
            where = "/".join(str(part) for part in error.absolute_path)
            raise AssertionError(f"{record['type']} record, at {where}: {error.message}")
    return records


def page_libraries(page):
    data = re.search(rb'<script type="application/json" id="data">(.*?)</script>', page, re.S)
    return {l["name"]: l["status"] for l in json.loads(data.group(1))["libraries"]}


def sbom_libraries(document):
    libraries = {}
    for component in json.loads(document)["components"]:
        if component["type"] != "library":
            continue
        properties = {p["name"]: p["value"] for p in component["properties"]}
        libraries[properties["corveld:name"]] = properties["corveld:library_status"]
    return libraries


class GeneratedImages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)

    def test_every_record_meets_the_schema(self):
        for seed in SEEDS:
            for words in OPTION_SETS:
                with self.subTest(seed=seed, words=words):
                    records = valid_records(run(image(seed), "--format", "jsonl", *words))
                    self.assertEqual(records[-1]["type"], "summary")

    def test_whole_documents_list_the_summarys_libraries(self):
        named_only_by_files_not_executable = 0
        for seed in SEEDS:
            with self.subTest(seed=seed):
                system = image(seed)
                records = valid_records(run(system, "--format", "jsonl", "\\*.$*.*.*"))
                summary = {l["name"]: l["status"] for l in records[-1]["libraries"]}
                programs = [r for r in records if r["type"] == "program"]
                bound = {p["library"] for p in programs if p["executable"] and p["library"]}
                named = {p["library"] for p in programs if p["library"]}
                self.assertEqual(set(summary), bound)
                named_only_by_files_not_executable += len(named - bound)

                page = os.path.join(WORK, f"page-{seed}.html")
                run(system, "--format", "html=" + page, "\\*.$*.*.*")
                with open(page, "rb") as f:
                    self.assertEqual(page_libraries(f.read()),
                                     {n: SHOWN_STATUS[s] for n, s in summary.items()})
                self.assertEqual(sbom_libraries(run(system, "--format", "cyclonedx",
                                                    "\\*.$*.*.*")), summary)
                graph = run(system, "--format", "dot", "\\*.$*.*.*").decode()
                self.assertEqual(len(re.findall(r"graph \[class=\"library ", graph)), len(summary))
        # The images do hold the case the check is about.
        self.assertGreater(named_only_by_files_not_executable, 0)


if __name__ == "__main__":
    unittest.main()
