#!/usr/bin/env bash
# Installs the pinned npm packages that the SBOM tests check against, offline
# from then on:
# - the official CycloneDX JSON schemas: the npm package
#   @cyclonedx/cyclonedx-library ships them (with the SPDX and JSF schemas
#   they refer to) under res/schema/;
# - cdxgen's cdx-validate (@cyclonedx/cdxgen), the validator with the OWASP
#   SCVS and EU CRA controls that SBOM users run.
# The versions are pinned, so every machine checks against the same ones.
#
#   scripts/install-test-schemas.sh [DIR]
#
# DIR defaults to .cache in the source tree (ignored by git): the schemas go
# to DIR/cyclonedx, cdx-validate to DIR/cdxgen; the tests look there, or
# where CORVELD_CYCLONEDX_SCHEMAS and CORVELD_CDX_VALIDATE point.
set -euo pipefail

library_version=10.3.0
cdxgen_version=12.8.9
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$repo/.cache}

# install DIR PACKAGE VERSION FILE: the package at its version into DIR,
# unless DIR holds that version and FILE already.
install() {
  local dir=$1 package=$2 version=$3 file=$4
  if [[ -f $dir/version && "$(cat "$dir/version")" == "$version" && -e $dir/$file ]]; then
    return 0
  fi
  command -v npm >/dev/null || { echo "install-test-schemas.sh: npm is needed" >&2; exit 2; }
  mkdir -p "$dir"
  # Only the package's files: no install scripts, no optional or peer packages.
  npm install --prefix "$dir" --no-save --ignore-scripts --no-audit --no-fund \
    --omit=optional --omit=peer "$package@$version" >&2
  [[ -e $dir/$file ]] || {
    echo "install-test-schemas.sh: $package@$version has no $file" >&2
    exit 1
  }
  echo "$version" >"$dir/version"
}

schemas=node_modules/@cyclonedx/cyclonedx-library/res/schema
for schema in bom-1.6 bom-1.5 spdx jsf-0.82; do
  install "$cache/cyclonedx" @cyclonedx/cyclonedx-library "$library_version" \
    "$schemas/$schema.SNAPSHOT.schema.json"
done
install "$cache/cdxgen" @cyclonedx/cdxgen "$cdxgen_version" node_modules/.bin/cdx-validate
