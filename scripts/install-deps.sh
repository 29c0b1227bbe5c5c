#!/usr/bin/env bash
# Installs from Debian's packages what corveld needs, and nothing when it is
# all there:
#
#   scripts/install-deps.sh --build   building the program (the README's first command)
#   scripts/install-deps.sh           building and testing it (the README's second)
#   scripts/install-deps.sh --bench   also the benchmarks (bench/, -DCORVELD_BENCH=ON)
#
# It says in one line what it installs; apt's output goes to a log, shown
# only when it fails. sudo only when not root.
set -euo pipefail

build_packages=(
  g++ cmake make                                        # the compiler, CMake and its default generator
  python3                                               # compiles the HTML page in
  nlohmann-json3-dev                                    # reading an earlier report (--compare)
  nettle-dev                                            # SHA-1 of the SBOM's name-based serial number
)
test_packages=(
  ninja-build clang llvm libclang-rt-14-dev             # the builds of run-tests.sh, llvm-readelf, libFuzzer
  lld                                                   # programs and DLLs linked by a real linker
  libgtest-dev libgmock-dev                             # the tests
  clang-format clang-tidy                               # style and checks
  python3-jsonschema jq                                 # the report schema's test, the README's examples
  groff-base                                            # the manual page's lint test
  zsh                                                   # the zsh completion's syntax check
  dpkg-dev file lintian                                 # cpack -G DEB (dpkg-shlibdeps) and its check
  chromium graphviz                                     # the audit page's browser test, the graph's rendering
  poppler-utils                                         # the printed audit page read back (pdftotext)
)
# Node.js with npm (the browser test, the pinned CycloneDX schemas) may come
# from elsewhere than Debian: only asked for when missing.
command -v node >/dev/null || test_packages+=(nodejs)
command -v npm >/dev/null || test_packages+=(npm)
bench_packages=(
  libbenchmark-dev                                      # the micro-benchmarks
  hyperfine strace time valgrind                        # bench/run-benchmarks.sh: time, calls, memory
  sshfs fuse3 openssh-server openssh-client iproute2    # bench/run-latency-benchmark.sh: an image over the network
)

packages=("${build_packages[@]}")
case ${1:-} in
  --build) ;;
  "") packages+=("${test_packages[@]}") ;;
  --bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [--build|--bench]" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-deps.sh: not a Debian machine; install these or their like yourself: ${packages[*]}" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "install-deps.sh: installing ${missing[*]}"
SUDO=()
[[ $(id -u) -ne 0 ]] && SUDO=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${SUDO[@]}" apt-get update -qq &&
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
  </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps.sh: apt-get failed installing: ${missing[*]}" >&2
  exit 1
fi
