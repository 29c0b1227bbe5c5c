#!/usr/bin/env bash
# Whole-run benchmarks of corveld against the I/O floor (bench/baseline.cpp)
# on generated images of 10,000 and 100,000 files (and 1,000,000 with
# --million): wall time with hyperfine, warm cache, the two programs in
# alternating rounds; peak memory with /usr/bin/time -v; system calls with
# strace -c -f.
#
#   bench/run-benchmarks.sh [--million] [--rounds N] [--runs N] [--sizes "10k 100k"]
#
# Environment: BUILD_DIR (default build-perf, configured as Release when
# missing), CORVELD_BENCH_DIR (default /tmp/corveld-bench: the images, kept
# between runs and rebuilt when their generator's arguments change).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
sizes="10k 100k"
rounds=5
runs=3

while [[ $# -gt 0 ]]; do
  case $1 in
    --million) sizes="$sizes 1m" ;;
    --sizes) sizes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --runs) runs=$2; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run-benchmarks.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine strace python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-benchmarks.sh: $tool is needed" >&2; exit 2; }
done

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corveld mkbench baseline >/dev/null
corveld=$build/corveld
mkbench=$build/tools/mkbench
baseline=$build/bench/baseline

# The generator's arguments per size: 100 files per subvolume throughout, so
# that the time per file compares across sizes; a run of ZYQ subvolumes on
# every volume; 400 libraries over 200 library subvolumes.
size_args() {
  local common="--files 100 --zyq 20 --libraries 400 --library-subvolumes 200 --seed 1"
  case $1 in
    10k) echo "--volumes 2 --subvolumes 50 $common" ;;
    100k) echo "--volumes 5 --subvolumes 200 $common" ;;
    1m) echo "--volumes 10 --subvolumes 1000 $common" ;;
    *) echo "run-benchmarks.sh: unknown size $1" >&2; exit 2 ;;
  esac
}

# Writes the image of a size unless the cached one was made with the same
# arguments by the same generator.
image_for() {
  local size=$1 args stamp image
  args=$(size_args "$size")
  image=$cache/image-$size
  stamp="$args $(sha1sum "$mkbench" | cut -c1-12)"
  if [[ ! -d $image || "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]]; then
    rm -rf "$image" "$image.stamp"
    mkdir -p "$cache"
    # shellcheck disable=SC2086
    "$mkbench" $args "$image" >&2
    echo "$stamp" >"$image.stamp"
  fi
  echo "$image"
}

# Disk files that the search walks: every file outside the ZYQ subvolumes.
count_files() {
  find "$1/G" -mindepth 3 -maxdepth 3 -type f -not -path '*/zyq*/*' | wc -l
}

peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

syscall_table() {
  local out=$1; shift
  strace -c -f -o "$out" "$@" >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) processors, $(uname -r); shared and noisy: compare ratios, not absolute times"
for size in $sizes; do
  image=$(image_for "$size")
  files=$(count_files "$image")
  echo
  echo "== $size: $image, $files files searched"
  for ((round = 1; round <= rounds; ++round)); do
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$size-$round.json" \
      -n corveld "$corveld --system $image \$*.*.*" \
      -n baseline "$baseline $image" >/dev/null
  done
  corveld_kib=$(peak_kib "$corveld" --system "$image" '$*.*.*')
  baseline_kib=$(peak_kib "$baseline" "$image")
  syscall_table "$work/$size-corveld.strace" "$corveld" --system "$image" '$*.*.*'
  syscall_table "$work/$size-baseline.strace" "$baseline" "$image"
  python3 - "$work" "$size" "$rounds" "$files" "$corveld_kib" "$baseline_kib" <<'EOF'
import json, statistics, sys
work, size, rounds, files, ckib, bkib = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
times = {"corveld": [], "baseline": []}
ratios = []
for r in range(1, rounds + 1):
    with open(f"{work}/{size}-{r}.json") as f:
        results = {res["command"]: res for res in json.load(f)["results"]}
    for name in times:
        times[name].extend(results[name]["times"])
    ratios.append(results["corveld"]["median"] / results["baseline"]["median"])
def syscalls(name):
    calls, table = 0, {}
    for line in open(f"{work}/{size}-{name}.strace"):
        parts = line.split()
        if len(parts) >= 5 and parts[-1] != "syscall" and parts[0][0].isdigit():
            count = int(parts[3])
            table[parts[-1]] = count
            if parts[-1] == "total":
                calls = count
    return calls, table
for name in ("corveld", "baseline"):
    t = times[name]
    med = statistics.median(t)
    print(f"{name:9} median {med*1000:8.1f} ms  min {min(t)*1000:8.1f} ms  "
          f"{med/files*1e6:6.2f} us/file  ({len(t)} runs)")
print(f"ratio corveld/baseline: median of {rounds} rounds {statistics.median(ratios):.3f} "
      f"(rounds: {' '.join(f'{r:.3f}' for r in ratios)})")
print(f"peak RSS: corveld {ckib} KiB, baseline {bkib} KiB")
for name in ("corveld", "baseline"):
    total, table = syscalls(name)
    top = sorted(((c, s) for s, c in table.items() if s != "total"), reverse=True)[:8]
    print(f"syscalls {name:9} {total/files:6.2f}/file: " +
          ", ".join(f"{s} {c/files:.2f}" for c, s in top))
EOF
done
