#!/usr/bin/env bash
# Installs what building and testing corveld needs on a Debian machine; with
# --bench also what the benchmarks need (bench/, -DCORVELD_BENCH=ON).
# apt's output goes to a log, shown only when it fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang llvm libclang-rt-14-dev   # compilers, llvm-readelf, libFuzzer
  nlohmann-json3-dev                                    # reading an earlier report (--compare)
  libgtest-dev libgmock-dev                             # the tests
  clang-format clang-tidy python3                       # style and checks
  python3-jsonschema jq                                 # the report schema's test, the README's examples
  groff-base                                            # the manual page's lint test
  zsh                                                   # the zsh completion's syntax check
  dpkg-dev file lintian                                 # cpack -G DEB (dpkg-shlibdeps) and its check
)
bench_packages=(
  libbenchmark-dev                                      # the micro-benchmarks
  hyperfine strace time valgrind                        # bench/run-benchmarks.sh: time, calls, memory
  sshfs fuse3 openssh-server openssh-client iproute2    # bench/run-latency-benchmark.sh: an image over the network
)

case ${1:-} in
  "") ;;
  --bench) packages+=("${bench_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [--bench]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
install_missing() {
  local SUDO=() log
  [[ $(id -u) -ne 0 ]] && SUDO=(sudo)
  log=$(mktemp)
  if ! { "${SUDO[@]}" apt-get update -qq &&
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "install-deps.sh: apt-get failed installing: ${missing[*]}" >&2
    exit 1
  fi
  rm -f "$log"
  echo "install-deps.sh: installed ${missing[*]}"
}
if ((${#missing[@]})); then install_missing; fi

# The audit page's browser test and the graph's rendering test.
"$(dirname "$0")/install-browser-test-deps.sh"

# The official CycloneDX schemas, pinned, for the SBOM test (offline from here).
"$(dirname "$0")/install-test-schemas.sh"
