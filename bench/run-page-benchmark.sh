#!/usr/bin/env bash
# The audit page at a million programs in the installed Chromium: an image of
# 1,000,400 program files (mkbench, every file a program: 40% code 100, 60%
# code 800), its page written by corveld, then tests/browser/measure-page.mjs
# on it: the page's size, the time until it is usable and its search index
# built, the largest library opened, and four searches timed by the page
# itself. Not a test: a measurement (needs playwright-core in
# tests/browser/node_modules, as the browser test does).
#
#   bench/run-page-benchmark.sh [--runs N] [--subvolumes N]
#
# --subvolumes (per volume, 10 volumes of 100 files; default 1000) makes the
# image smaller. Environment: BUILD_DIR (default build), CORVELD_BENCH_DIR
# (default /tmp/corveld-bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
runs=3
subvolumes=1000
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --subvolumes) subvolumes=$2; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "run-page-benchmark.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

image=$cache/page-$subvolumes
args=(--volumes 10 --subvolumes "$subvolumes" --files 100 --code100 40 --code700 0 --code800 60
  --zyq 0 --libraries 400 --library-subvolumes 200 --seed 1)
if [[ ! -f $image/args || "$(cat "$image/args")" != "${args[*]}" ]]; then
  rm -rf "$image"
  mkdir -p "$cache"
  "$build/tools/mkbench" "${args[@]}" "$image/tree" >&2
  echo "${args[*]}" >"$image/args"
fi
page=$image/page.html
"$build/corveld" --system "$image/tree" --format "html=$page" '$*.*.*' >/dev/null
cd "$repo/tests/browser"
node measure-page.mjs "$page" "$runs"
