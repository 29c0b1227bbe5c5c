#!/usr/bin/env bash
# What --dlls costs: corveld '$*.*.*' with and without --dlls, side by side in
# each round, on the benchmark images with DLLs (mkbench --dlls 300: every
# code 800 program needs 5 to 20 of 300 DLLs in $SYSTEM.ZDLL, which need up
# to 3 each). Wall time with hyperfine, warm cache; the ratio is the median
# over the rounds of the two medians of a round. Peak memory with
# /usr/bin/time -v; the opens of DLL files with strace.
#
#   bench/run-dlls-benchmark.sh [--sizes "100k 1m"] [--rounds N] [--runs N] [--jobs N]
#
# Environment: BUILD_DIR (default build-perf, configured as Release when
# missing), CORVELD_BENCH_DIR (default /tmp/corveld-bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
sizes="100k"
rounds=7
runs=5
jobs=()

while [[ $# -gt 0 ]]; do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --jobs) jobs=(--jobs "$2"); shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run-dlls-benchmark.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine strace python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-dlls-benchmark.sh: $tool is needed" >&2; exit 2; }
done
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corveld mkbench >/dev/null
corveld=$build/corveld

image_args() {
  case $1 in
    100k) echo "--volumes 5 --subvolumes 200" ;;
    1m) echo "--volumes 10 --subvolumes 1000" ;;
    *) echo "run-dlls-benchmark.sh: unknown size $1" >&2; exit 2 ;;
  esac
}

for size in $sizes; do
  args="$(image_args "$size") --files 100 --zyq 20 --libraries 400 --library-subvolumes 200 --seed 1 --dlls 300"
  image=$cache/dlls-$size
  if [[ ! -d $image || $(cat "$image.args" 2>/dev/null) != "$args" ]]; then
    rm -rf "$image"
    # shellcheck disable=SC2086
    "$build/tools/mkbench" $args "$image" >/dev/null
    echo "$args" >"$image.args"
  fi
  echo "== $size ($args)"
  plain=("$corveld" --system "$image" "${jobs[@]}" '$*.*.*')
  dlls=("$corveld" --system "$image" "${jobs[@]}" --dlls '$*.*.*')
  ratios=()
  for ((round = 1; round <= rounds; round++)); do
    json=$(mktemp)
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$json" \
      "${plain[*]}" "${dlls[*]}" >/dev/null 2>&1
    ratios+=("$(python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results']; \
print('%.4f %.4f %.4f' % (r[0]['median'], r[1]['median'], r[1]['median'] / r[0]['median']))" "$json")")
    rm -f "$json"
  done
  printf '%s\n' "${ratios[@]}" | python3 -c "
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin]
print('wall, median of %d rounds: without %.3f s, with --dlls %.3f s, ratio %.3f (rounds %.3f to %.3f)' % (
    len(rows), statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows),
    statistics.median(r[2] for r in rows), min(r[2] for r in rows), max(r[2] for r in rows)))"
  for variant in plain dlls; do
    declare -n command=$variant
    rss=$(/usr/bin/time -v "${command[@]}" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
    trace=$(mktemp)
    strace -f -e trace=openat -o "$trace" "${command[@]}" >/dev/null 2>&1
    opens=$(grep -c 'dll[0-9]\{5\},800"' "$trace" || true)
    rm -f "$trace"
    echo "$variant: peak memory ${rss} KiB, opens of DLL files ${opens}"
  done
  echo "DLL files read by the resolver: $("${dlls[@]}" | awk -F: '/^DLL files read/ {gsub(/ /, "", $2); print $2}')"
done
