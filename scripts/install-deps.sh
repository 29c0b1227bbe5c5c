#!/usr/bin/env bash
# Installs what building and testing corveld needs on a Debian machine.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang llvm libclang-rt-14-dev   # compilers, llvm-readelf, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev            # tests and benchmarks
  clang-format clang-tidy python3 strace hyperfine time   # style, checks and measuring
  python3-jsonschema jq                                  # the report schema's test, the README's examples
  groff-base                                             # the manual page's lint test
  dpkg-dev file lintian                                  # cpack -G DEB (dpkg-shlibdeps) and its check
  nodejs npm                                             # the CycloneDX schemas of the SBOM test
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The official CycloneDX schemas, pinned, for the SBOM test (offline from here).
"$(dirname "$0")/install-test-schemas.sh"
