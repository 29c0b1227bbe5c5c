#!/usr/bin/env bash
# Builds corveld and runs every test: the normal build with clang-tidy, a
# check that no two object files depend on each other and one of the Debian
# package, the build with AddressSanitizer and UndefinedBehaviorSanitizer,
# the ThreadSanitizer build over the read-ahead, and (when clang is there) a
# short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
# JOBS bounds every step: compiles, tests and clang-tidy (JOBS=4 on a shared
# machine).
jobs=${JOBS:-$(nproc)}

# The pinned npm packages that the SBOM's and the audit page's tests read,
# kept in this clone (the system packages come from scripts/install-deps.sh).
scripts/install-test-schemas.sh
# The browser test's playwright-core needs Node.js 20 or later (Debian 12's
# is 18): said here, before anything is built, rather than by a failing test.
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' || {
  echo "run-tests.sh: the browser test needs Node.js 20 or later; this machine has $(node --version) (Debian 12's is 18: install Node.js 20, for example NodeSource's nodejs package)" >&2
  exit 2
}
[[ -d tests/browser/node_modules/playwright-core ]] ||
  (cd tests/browser && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
export JOBS=$jobs
# A test whose packages are absent fails here instead of being skipped.
export CORVELD_REQUIRE_ALL_TESTS=1

# A new build directory gets Ninja when it is there; one that exists keeps the
# generator it was made with (CMake refuses to switch), so this script and the
# README's first command may run in either order in the same clone.
generator_for() {
  local dir=$1
  [[ -f $dir/CMakeCache.txt ]] && return
  command -v ninja >/dev/null && echo "-G Ninja"
  return 0
}

build_and_test() {
  local dir=$1
  shift
  # shellcheck disable=SC2046 # the generator is zero or two words
  cmake -S . -B "$dir" $(generator_for "$dir") -DCORVELD_WERROR=ON -DCORVELD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

build_and_test build
scripts/run-clang-tidy.sh build 2> >(grep -v "warnings\? generated" >&2)
scripts/symbol-cycles.py build/src/CMakeFiles
# The Debian package's contents and lintian (cpack takes a while; Debian only).
if command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; then
  tests/install/package_test.sh build
fi
build_and_test build-asan -DCORVELD_SANITIZE=ON

# ThreadSanitizer over what runs the read-ahead's workers: the host layer's
# tests and the end-to-end runs of the program (each run a report of its own).
# shellcheck disable=SC2046
cmake -S . -B build-tsan $(generator_for build-tsan) -DCORVELD_WERROR=ON -DCORVELD_TESTS=ON -DCORVELD_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target corveld sample_system test_guardian test_e2e
ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L 'guardian|e2e'

if command -v clang++ >/dev/null; then
  # shellcheck disable=SC2046
  CC=clang CXX=clang++ cmake -S . -B build-fuzz $(generator_for build-fuzz) -DCORVELD_FUZZ=ON -DCORVELD_SANITIZE=ON -DCORVELD_WERROR=ON \
    -DCORVELD_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-20}"
fi
