#!/usr/bin/env bash
# Builds corveld and runs every test: the normal build, the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and (when clang is there)
# a short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "${generator[@]}" -DCORVELD_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

build_and_test build
build_and_test build-asan -DCORVELD_SANITIZE=ON -DCORVELD_BENCH=OFF

# ThreadSanitizer over what runs the read-ahead's workers: the host layer's
# tests and the end-to-end runs of the program (each run a report of its own).
cmake -S . -B build-tsan "${generator[@]}" -DCORVELD_WERROR=ON -DCORVELD_TSAN=ON -DCORVELD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target corveld sample_system test_guardian test_e2e
ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L 'guardian|e2e' -LE jobs1

if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" -DCORVELD_FUZZ=ON -DCORVELD_SANITIZE=ON -DCORVELD_WERROR=ON \
    -DCORVELD_TESTS=OFF -DCORVELD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-20}"
fi
