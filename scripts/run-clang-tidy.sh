#!/usr/bin/env bash
# Runs clang-tidy with the checked-in configuration over the program's sources.
# Usage: scripts/run-clang-tidy.sh BUILD_DIR   (a build with compile_commands.json)
# JOBS bounds the clang-tidy processes run at once (default: the processors).
set -euo pipefail
build=$1
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp')
# The build's flags are GCC's; clang-tidy need not know every one of them.
printf '%s\n' "${sources[@]}" |
  xargs -P "${JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option
echo "clang-tidy: ${#sources[@]} files clean"
