"""The official CycloneDX JSON schemas as validators, offline.

The schemas are res/schema/ of the npm package @cyclonedx/cyclonedx-library,
installed by scripts/install-test-schemas.sh into the source tree's
.cache/cyclonedx (or where CORVELD_CYCLONEDX_SCHEMAS points). Nothing is
fetched: the SPDX and JSF schemas that the BOM schemas refer to are
registered from the same folder, and any other address fails.
"""
import json
import os

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def schema_dir(given=None):
    """The folder of the schemas, or None when they are not installed."""
    for candidate in (given, os.environ.get("CORVELD_CYCLONEDX_SCHEMAS"),
                      os.path.join(SOURCE, ".cache/cyclonedx/node_modules/@cyclonedx/"
                                   "cyclonedx-library/res/schema")):
        if candidate and os.path.isfile(os.path.join(candidate, "bom-1.6.SNAPSHOT.schema.json")):
            return candidate
    return None


def validator(schemas, version):
    """The official schema of a CycloneDX version, with its sub-schemas registered
    under the addresses its $refs resolve to. Needs Python's jsonschema."""
    import jsonschema
    try:
        import referencing
        import referencing.jsonschema
    except ImportError:
        # jsonschema before 4.18 (Debian 12 has 4.10) resolves $refs itself.
        referencing = None

    def load(name):
        with open(os.path.join(schemas, name)) as f:
            return json.load(f)

    bom = load(f"bom-{version}.SNAPSHOT.schema.json")
    base = "http://cyclonedx.org/schema/"
    resources = [(bom["$id"], bom)]
    for name in ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
        resources.append((base + name, load(name)))
    if referencing is None:
        def refuse(uri):
            raise jsonschema.RefResolutionError(f"{uri} is not a registered schema")
        resolver = jsonschema.RefResolver(base_uri=bom["$id"], referrer=bom,
                                          store=dict(resources),
                                          handlers={"http": refuse, "https": refuse})
        return jsonschema.Draft7Validator(bom, resolver=resolver,
                                          format_checker=jsonschema.draft7_format_checker)
    registry = referencing.Registry(
        retrieve=lambda uri: (_ for _ in ()).throw(referencing.exceptions.NoSuchResource(uri))
    ).with_resources(
        (uri, referencing.Resource.from_contents(
            contents, default_specification=referencing.jsonschema.DRAFT7))
        for uri, contents in resources)
    return jsonschema.Draft7Validator(bom, registry=registry,
                                      format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)
