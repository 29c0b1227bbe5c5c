#!/usr/bin/env bash
# Installs the official CycloneDX JSON schemas that the SBOM test validates
# against, offline from then on: the npm package @cyclonedx/cyclonedx-library
# ships them (with the SPDX and JSF schemas they refer to) under res/schema/.
# The version is pinned, so every machine checks against the same schemas.
#
#   scripts/install-test-schemas.sh [DIR]
#
# DIR defaults to .cache/cyclonedx in the source tree (ignored by git); the
# test looks there, or where CORVELD_CYCLONEDX_SCHEMAS points.
set -euo pipefail

version=10.3.0
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$repo/.cache/cyclonedx}
schemas=$dir/node_modules/@cyclonedx/cyclonedx-library/res/schema

if [[ -f $dir/version && "$(cat "$dir/version")" == "$version" && -f $schemas/bom-1.6.SNAPSHOT.schema.json ]]; then
  exit 0
fi
command -v npm >/dev/null || { echo "install-test-schemas.sh: npm is needed" >&2; exit 2; }
mkdir -p "$dir"
# Only the package's files: no install scripts, no optional or peer packages.
npm install --prefix "$dir" --no-save --ignore-scripts --no-audit --no-fund \
  --omit=optional --omit=peer "@cyclonedx/cyclonedx-library@$version" >&2
for schema in bom-1.6 bom-1.5 spdx jsf-0.82; do
  [[ -f $schemas/$schema.SNAPSHOT.schema.json ]] || {
    echo "install-test-schemas.sh: $schema.SNAPSHOT.schema.json is not in $schemas" >&2
    exit 1
  }
done
echo "$version" >"$dir/version"
