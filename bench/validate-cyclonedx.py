#!/usr/bin/env python3
"""Times the official CycloneDX schema's validation of SBOMs (Python's
jsonschema with the schemas of scripts/install-test-schemas.sh).

    bench/validate-cyclonedx.py DOCUMENT...

For each document: its components, the seconds to parse it and to validate
it, one line each. The validation of uniqueItems on arrays of objects is
quadratic in jsonschema, so the time grows with the square of the
components; what a document can change is what each comparison costs.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "support"))
from cyclonedx_schemas import schema_dir, validator  # noqa: E402


def main():
    schemas = schema_dir()
    if schemas is None:
        sys.exit("validate-cyclonedx.py: the schemas are not installed "
                 "(scripts/install-test-schemas.sh)")
    validators = {}
    for path in sys.argv[1:]:
        start = time.perf_counter()
        with open(path) as f:
            doc = json.load(f)
        parsed = time.perf_counter()
        version = doc["specVersion"]
        if version not in validators:
            validators[version] = validator(schemas, version)
        validators[version].validate(doc)
        done = time.perf_counter()
        print(f"{os.path.basename(path)}: {len(doc.get('components', []))} components, "
              f"parse {parsed - start:.2f} s, validate {done - parsed:.2f} s", flush=True)


if __name__ == "__main__":
    main()
