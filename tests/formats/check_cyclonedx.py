#!/usr/bin/env python3
"""Runs corveld --format cyclonedx on real images and checks the documents.

    check_cyclonedx.py CORVELD SAMPLE_SYSTEM [SCHEMA_DIR]

SCHEMA_DIR holds the official CycloneDX JSON schemas (res/schema/ of the npm
package @cyclonedx/cyclonedx-library, installed by
scripts/install-test-schemas.sh); without it, CORVELD_CYCLONEDX_SCHEMAS or
the source tree's .cache/cyclonedx. Nothing is fetched: the SPDX and JSF
schemas that the BOM schemas refer to are registered from the same folder.
Without the schemas (or Python's jsonschema) the test is skipped, saying so.

Small documents are validated against the schema; every document passes the
graph checks that the schema does not make, which are linear, so that large
documents are checked by them alone (uniqueItems makes schema checkers
quadratic).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CORVELD, SAMPLE = sys.argv[1:3]
SCHEMA_DIR = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
del sys.argv[1:4]

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from prerequisites import absent  # noqa: E402
from cyclonedx_schemas import schema_dir, validator  # noqa: E402


SCHEMAS = schema_dir(SCHEMA_DIR)
if SCHEMAS is None:
    absent("the CycloneDX schemas are not installed",
           "run scripts/install-test-schemas.sh "
           "(or set CORVELD_CYCLONEDX_SCHEMAS to their res/schema folder)")

try:
    import jsonschema
except ImportError as error:
    absent(f"Python's {error.name} module is not installed",
           "install Debian's python3-jsonschema (scripts/install-deps.sh)")


VALIDATORS = {v: validator(SCHEMAS, v) for v in ("1.6", "1.5")}


def graph_faults(doc):
    """What the schema does not check of the graph; a list of faults, empty when
    the graph is sound."""
    faults = []
    root = doc["metadata"]["component"]
    components = doc.get("components", [])
    refs = [root["bom-ref"]] + [c["bom-ref"] for c in components]
    declared = set(refs)
    if len(declared) != len(refs):
        faults.append("bom-refs repeat")
    entries = {}
    for entry in doc.get("dependencies", []):
        if entry["ref"] in entries:
            faults.append(f"two dependencies entries for {entry['ref']}")
        entries[entry["ref"]] = entry.get("dependsOn", [])
        for ref in [entry["ref"], *entry.get("dependsOn", [])]:
            if ref not in declared:
                faults.append(f"{ref} is named in dependencies but not declared")
    missing = declared - entries.keys()
    if missing:
        faults.append(f"no dependencies entry for {sorted(missing)[:3]}")
    programs = {c["bom-ref"] for c in components if prop(c, "corveld:status") is not None}
    if set(entries.get(root["bom-ref"], [])) != programs:
        faults.append("the root does not list exactly the programs")
    for composition in doc.get("compositions", []):
        for ref in composition.get("dependencies", []):
            if ref not in declared:
                faults.append(f"composition names undeclared {ref}")
    for annotation in doc.get("annotations", []):
        for ref in annotation["subjects"]:
            if ref not in declared:
                faults.append(f"annotation names undeclared {ref}")
    return faults


def prop(component, name):
    values = [p["value"] for p in component.get("properties", []) if p["name"] == name]
    return values[0] if values else None


def run(*args, image=SAMPLE, env=None):
    return subprocess.run([CORVELD, "--system", image, *args], capture_output=True,
                          env={**os.environ, **(env or {})})


def sbom(*words, image=SAMPLE, version="", env=None, extra=()):
    fmt = "cyclonedx" + ("@" + version if version else "")
    result = run(*extra, "--format", fmt, *words, image=image, env=env)
    return result, json.loads(result.stdout) if result.stdout else None


# Both nodes of the sample system: every status of a program and of a
# library occurs (the test checks that it does).
EVERY_STATUS = "\\*.$*.*.*"


class Documents(unittest.TestCase):
    def check(self, doc, version="1.6"):
        VALIDATORS[version].validate(doc)
        self.assertEqual(graph_faults(doc), [])

    def test_sample_system_validates_in_both_versions(self):
        for version in ("1.6", "1.5"):
            for words in (["$*.*.*"], [EVERY_STATUS], ["$system.sys*.*,LIB $zrn1.*.*"]):
                with self.subTest(version=version, words=words):
                    result, doc = sbom(*words, version=version)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(doc["specVersion"], version)
                    self.check(doc, version)

    def test_every_status_agrees_with_json_lines(self):
        with tempfile.TemporaryDirectory() as tmp:
            jsonl = os.path.join(tmp, "r.jsonl")
            result, doc = sbom(EVERY_STATUS, extra=("--format", "jsonl=" + jsonl))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.check(doc)
            with open(jsonl) as f:
                records = [json.loads(line) for line in f]
            summary = records[-1]
            programs = {r["name"]: r for r in records if r["type"] == "program"}
            self.assertTrue(all(summary["statuses"][s] > 0 for s in summary["statuses"]),
                            summary["statuses"])

            components = {c["bom-ref"]: c for c in doc["components"]}
            by_name = {prop(c, "corveld:name"): c for c in components.values()}
            shown = [c for c in components.values() if prop(c, "corveld:status") is not None]
            self.assertEqual(len(shown), summary["programs"])
            self.assertEqual(prop(doc["metadata"], "corveld:programs"), str(summary["programs"]))
            self.assertEqual(prop(doc["metadata"], "corveld:exit_status"),
                             str(summary["exit_status"]))
            for status, count in summary["statuses"].items():
                self.assertEqual(sum(prop(c, "corveld:status") == status for c in shown), count,
                                 status)

            # Each program depends on exactly its library, which is a component
            # with the library's status, whatever that is.
            depends = {d["ref"]: d["dependsOn"] for d in doc["dependencies"]}
            libraries = {lib["name"]: lib["status"] for lib in summary["libraries"]}
            for name, record in programs.items():
                component = by_name[name]
                self.assertEqual(prop(component, "corveld:code"), str(record["code"]))
                self.assertEqual(component["evidence"]["occurrences"][0]["location"],
                                 record["path"])
                expected = [] if record["library"] is None else [by_name[record["library"]]]
                self.assertEqual(depends[component["bom-ref"]],
                                 [c["bom-ref"] for c in expected], name)
                for library in expected:
                    self.assertEqual(library["type"], "library")
                    if record["library"] in libraries:
                        self.assertEqual(prop(library, "corveld:library_status"),
                                         libraries[record["library"]])
            statuses = {prop(c, "corveld:library_status") for c in components.values()}
            self.assertEqual(statuses - {None}, {"bound", "missing", "remote"})
            # A missing library's own dependencies are unknown; so are those of
            # the file that could not be read.
            unknown = next(c for c in doc["compositions"] if c["aggregate"] == "unknown")
            self.assertIn(by_name["\\DEMO.$ZRN1.LIB.OLDLIB"]["bom-ref"], unknown["dependencies"])
            self.assertIn(by_name["\\DEMO.$DATA.APPS.INSTALL"]["bom-ref"],
                          unknown["dependencies"])
            # A library that the template also reached is one node, not two.
            both = by_name["\\PROD.$ZRN1.LIB.PRODLIB"]
            self.assertEqual(prop(both, "corveld:library_status"), "remote")
            self.assertEqual(prop(both, "corveld:status"), "not_executable")

    def test_order_is_sorted_and_the_document_reproducible(self):
        env = {"SOURCE_DATE_EPOCH": "1700000000"}
        first, doc = sbom(EVERY_STATUS, env=env)
        second, _ = sbom(EVERY_STATUS, env=env, extra=("--reproducible",))
        self.assertEqual(first.stdout, second.stdout)
        self.assertEqual(doc["metadata"]["timestamp"], "2023-11-14T22:13:20Z")
        names = [prop(c, "corveld:name") for c in doc["components"]]
        self.assertEqual(names, sorted(names))
        self.assertEqual([d["ref"] for d in doc["dependencies"][1:]],
                         [c["bom-ref"] for c in doc["components"]])
        # The serial number of a reproducible document is a name-based UUID
        # (version 5) of its content: another time, template or image, and
        # so another document, has another.
        self.assertRegex(doc["serialNumber"],
                         r"^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                         r"[0-9a-f]{12}$")
        serials = {doc["serialNumber"],
                   sbom(EVERY_STATUS, env={"SOURCE_DATE_EPOCH": "1700000001"})[1]["serialNumber"],
                   sbom("$*.*.*", env=env)[1]["serialNumber"]}
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "image")
            shutil.copytree(SAMPLE, image)
            os.remove(os.path.join(image, "G/data/apps/orders,100"))
            serials.add(sbom(EVERY_STATUS, env=env, image=image)[1]["serialNumber"])
        self.assertEqual(len(serials), 4, serials)

        plain, unstamped = sbom("$*.*.*")
        self.assertRegex(unstamped["serialNumber"],
                         r"^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]")
        self.assertNotEqual(unstamped["serialNumber"], sbom("$*.*.*")[1]["serialNumber"])

    def test_incomplete_run_is_not_complete(self):
        # A subvolume that cannot be listed: the report is incomplete (status 4)
        # and so is the root's composition.
        if os.geteuid() == 0:
            self.skipTest("root reads every directory")
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "image")
            shutil.copytree(SAMPLE, image)
            locked = os.path.join(image, "G/data/oldapps")
            os.chmod(locked, 0)
            try:
                result, doc = sbom("$*.*.*", image=image)
            finally:
                os.chmod(locked, 0o755)
            self.assertEqual(result.returncode, 4, result.stderr)
            self.check(doc)
            self.assertEqual(doc["compositions"][0]["aggregate"], "incomplete")
            self.assertEqual(prop(doc["metadata"], "corveld:exit_status"), "4")


class Refusals(unittest.TestCase):
    def test_validator_refuses_a_broken_document(self):
        _, doc = sbom("$*.*.*")
        broken = json.loads(json.dumps(doc))
        broken["components"][0]["type"] = "program"  # no type of the standard
        with self.assertRaises(jsonschema.ValidationError):
            VALIDATORS["1.6"].validate(broken)
        dangling = json.loads(json.dumps(doc))
        dangling["dependencies"][1]["dependsOn"] = ["guardian:\\DEMO.$NO.SUCH.FILE"]
        VALIDATORS["1.6"].validate(dangling)  # the schema cannot see this
        self.assertTrue(graph_faults(dangling))
        repeated = json.loads(json.dumps(doc))
        repeated["components"].append(repeated["components"][0])
        self.assertTrue(graph_faults(repeated))

    def test_bad_versions_and_epochs(self):
        for args, env, message in [
            (["--format", "cyclonedx@1.4", "$*.*.*"], None, b"--format cyclonedx has no version '1.4' (versions: 1.6, 1.5)"),
            (["--format", "cyclonedx", "$*.*.*"], {"SOURCE_DATE_EPOCH": "yesterday"},
             b"SOURCE_DATE_EPOCH needs a number"),
        ]:
            with self.subTest(args=args, env=env):
                result = run(*args, env=env)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr)
        # Only a document reads SOURCE_DATE_EPOCH.
        self.assertEqual(run("$*.*.*", env={"SOURCE_DATE_EPOCH": "yesterday"}).returncode, 0)


if __name__ == "__main__":
    unittest.main()
