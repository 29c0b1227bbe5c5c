#!/usr/bin/env python3
"""Runs cdxgen's cdx-validate, the SBOM checker with the OWASP SCVS and EU CRA
controls, on the sample system's CycloneDX documents.

    check_sbom_controls.py CORVELD SAMPLE_SYSTEM MANUAL_PAGE

cdx-validate is the pinned one of scripts/install-test-schemas.sh (the
source tree's .cache/cdxgen), or CORVELD_CDX_VALIDATE; without it (or
Node.js) the test is skipped, saying so. The documents must pass its schema
and deep checks (purls, references, metadata), and the controls they fail
must be exactly those that the manual page answers, each saying why corveld
cannot know it and what the user can do.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CORVELD, SAMPLE, MANUAL = sys.argv[1:4]
del sys.argv[1:4]

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from prerequisites import absent  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
VALIDATE = os.environ.get("CORVELD_CDX_VALIDATE") or os.path.join(
    SOURCE, ".cache/cdxgen/node_modules/.bin/cdx-validate")
if not os.access(VALIDATE, os.X_OK):
    absent("cdxgen's cdx-validate is not installed",
           "run scripts/install-test-schemas.sh (or set CORVELD_CDX_VALIDATE)")
if shutil.which("node") is None:
    absent("Node.js is not installed", "install it (scripts/install-deps.sh)")

CONTROL = re.compile(r"\b(?:SCVS|CRA-MIN)-[0-9.]*[0-9]\b")


def answered_controls():
    """The controls the manual page's list answers, from its SBOM checkers
    subsection to the next heading."""
    with open(MANUAL) as f:
        text = f.read()
    start = text.index(".SS SBOM checkers")
    end = min(i for i in (text.find("\n.SH", start), text.find("\n.SS", start + 1)) if i > 0)
    plain = re.sub(r"\\f[BIRP]", " ", text[start:end]).replace("\\-", "-")
    return set(CONTROL.findall(plain))


def validate(document):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sbom.json")
        report = os.path.join(tmp, "report.json")
        with open(path, "wb") as f:
            f.write(document)
        run = subprocess.run([VALIDATE, "-i", path, "--no-include-manual", "--strict",
                              "-r", "json", "-o", report], capture_output=True)
        with open(report) as f:
            return run.returncode, json.load(f)


class Controls(unittest.TestCase):
    def test_sample_sbom_fails_only_answered_controls(self):
        answered = answered_controls()
        self.assertTrue(answered)
        failing = set()
        for version in ("1.6", "1.5"):
            with self.subTest(version=version):
                result = subprocess.run([CORVELD, "--system", SAMPLE, "--format",
                                         "cyclonedx@" + version, "\\*.$*.*.*"],
                                        capture_output=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                status, report = validate(result.stdout)
                self.assertTrue(report["schemaValid"], report)
                self.assertTrue(report["deepValid"], report)
                failed = {f["ruleId"] for f in report["findings"] if f["status"] == "fail"}
                self.assertLessEqual(failed, answered,
                                     "failing controls the manual page does not answer")
                # Identity, origin, manufacturer, its contact and serial pass.
                for control in ("SCVS-1.7", "SCVS-2.13", "CRA-MIN-001", "CRA-MIN-002",
                                "CRA-MIN-003", "CRA-MIN-006"):
                    self.assertNotIn(control, failed)
                self.assertEqual(status, 3 if failed else 0)
                failing |= failed
        self.assertEqual(answered, failing, "the manual page answers controls that pass")


if __name__ == "__main__":
    unittest.main()
