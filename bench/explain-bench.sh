#!/usr/bin/env bash
# --explain against the same run without it, on an image made to be costly
# for it: 200 programs, each bound to its own missing library in a
# subvolume that does not exist on a volume of 8,000 empty subvolumes, so
# that every library's hints would search the whole volume. Wall time with
# hyperfine, warm cache, both commands in each round; the ratio is taken in
# the same session.
#
#   bench/explain-bench.sh [--subvolumes N] [--libraries N] [--runs N]
#
# Environment: BUILD_DIR (default build-perf, configured as Release when
# missing), CORVELD_BENCH_DIR (default /tmp/corveld-bench: the image, kept
# between runs and rebuilt when its arguments change).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
subvolumes=8000
libraries=200
runs=20

while [[ $# -gt 0 ]]; do
  case $1 in
    --subvolumes) subvolumes=$2; shift ;;
    --libraries) libraries=$2; shift ;;
    --runs) runs=$2; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "explain-bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "explain-bench.sh: $tool is needed" >&2; exit 2; }
done
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corveld mkbench >/dev/null

image=$cache/explain-$subvolumes-$libraries
if [[ ! -f $image/.made ]]; then
  rm -rf "$image" "$image.seed"
  # One code 100 program bound to a missing library, whose internal name is
  # then written over for each program.
  "$build/tools/mkbench" --volumes 1 --subvolumes 1 --files 1 --code100 100 --code700 0 \
    --code800 0 --nolib 0 --missing 100 --remote 0 --broken 0 --libraries 10 --zyq 0 \
    "$image.seed" >/dev/null
  python3 - "$image.seed" "$image" "$subvolumes" "$libraries" <<'EOF'
import os, pathlib, sys
seed, image, subvolumes, libraries = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
program = next(p for p in pathlib.Path(seed).rglob("*,100"))
data = program.read_bytes()
old = b"$LIBS   L000    MIS00000"
assert data.count(old) == 1, "the seed program names its library once"
(image / "G" / "system" / "progs").mkdir(parents=True)
for i in range(subvolumes):
    (image / "G" / "data" / f"s{i:05d}").mkdir(parents=True)
for i in range(libraries):
    name = b"$DATA   " + f"X{i:04d}".encode().ljust(8) + b"LIB     "
    (image / "G" / "system" / "progs" / f"p{i:04d},100").write_bytes(data.replace(old, name))
(image / "system.conf").write_text("node = \\BENCH\nnumber = 1\n")
EOF
  rm -rf "$image.seed"
  touch "$image/.made"
fi

corveld=$build/corveld
template='$system.progs.*'
hyperfine --warmup 3 --runs "$runs" --export-json "$cache/explain-bench.json" \
  -n plain "$corveld --system $image '$template' >/dev/null" \
  -n explain "$corveld --system $image --explain '$template' >/dev/null 2>&1"
python3 - "$cache/explain-bench.json" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
plain, explain = results["plain"]["median"], results["explain"]["median"]
print(f"median: plain {plain * 1000:.1f} ms, --explain {explain * 1000:.1f} ms, ratio {explain / plain:.3f}")
EOF
