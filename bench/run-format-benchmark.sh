#!/usr/bin/env bash
# What the JSON Lines report costs against the text report: whole runs of
# `corveld '$*.*.*'` with and without --format jsonl (and --format csv) on the
# 100k image of run-benchmarks.sh, warm cache, standard output to /dev/null,
# in alternating rounds; the ratio is the median over the rounds of each
# format's median over the text run's median in the same round.
#
#   bench/run-format-benchmark.sh [--size 10k|100k|1m] [--rounds N] [--runs N]
#
# Environment: BUILD_DIR (default build-perf), CORVELD_BENCH_DIR (default
# /tmp/corveld-bench), as for run-benchmarks.sh.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
size=100k
rounds=5
runs=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --size) size=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --runs) runs=$2; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "run-format-benchmark.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command -v hyperfine >/dev/null || { echo "run-format-benchmark.sh: hyperfine is needed" >&2; exit 2; }

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corveld mkbench >/dev/null
corveld=$build/corveld

# The same images as run-benchmarks.sh, from the same cache.
common="--files 100 --zyq 20 --libraries 400 --library-subvolumes 200 --seed 1"
case $size in
  10k) args="--volumes 2 --subvolumes 50 $common" ;;
  100k) args="--volumes 5 --subvolumes 200 $common" ;;
  1m) args="--volumes 10 --subvolumes 1000 $common" ;;
  *) echo "run-format-benchmark.sh: unknown size $size" >&2; exit 2 ;;
esac
image=$cache/image-$size
stamp="$args $(sha1sum "$build/tools/mkbench" | cut -c1-12)"
if [[ ! -d $image || "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]]; then
  rm -rf "$image" "$image.stamp"
  mkdir -p "$cache"
  # shellcheck disable=SC2086
  "$build/tools/mkbench" $args "$image" >&2
  echo "$stamp" >"$image.stamp"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run="$corveld --system $image"
echo "image $image: $(wc -l < <("$corveld" --system "$image" --format jsonl '$*.*.*')) JSON Lines records"
for ((round = 1; round <= rounds; ++round)); do
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$round.json" \
    -n text "$run \$*.*.*" \
    -n jsonl "$run --format jsonl \$*.*.*" \
    -n csv "$run --format csv \$*.*.*" \
    -n text+jsonl+csv "$run --format text --format jsonl=$work/r.jsonl --format csv=$work/r.csv \$*.*.*" \
    >/dev/null
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
names = ["text", "jsonl", "csv", "text+jsonl+csv"]
times = {n: [] for n in names}
ratios = {n: [] for n in names}
for r in range(1, rounds + 1):
    results = {res["command"]: res for res in json.load(open(f"{work}/{r}.json"))["results"]}
    for n in names:
        times[n].extend(results[n]["times"])
        ratios[n].append(results[n]["median"] / results["text"]["median"])
for n in names:
    print(f"{n:15} median {statistics.median(times[n])*1000:8.1f} ms  "
          f"ratio to text {statistics.median(ratios[n]):.3f} "
          f"(rounds {' '.join(f'{x:.2f}' for x in ratios[n])})")
PY
