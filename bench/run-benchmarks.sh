#!/usr/bin/env bash
# Whole-run benchmarks of corveld against the I/O floor (bench/baseline.cpp)
# on generated images of 10,000 and 100,000 files (and 1,000,000 with
# --million): wall time with hyperfine, warm cache, every program in each
# round; peak memory with /usr/bin/time -v; system calls with strace -c -f.
# Measured: the baseline, the parallel floor (the baseline's reads over as
# many threads as corveld's default jobs), corveld with its default jobs and
# with --jobs 1.
#
#   bench/run-benchmarks.sh [--million] [--rounds N] [--runs N] [--sizes "10k 100k"]
#                           [--cold] [--instructions] [--also NAME=BINARY ...]
#
# --cold adds rounds with the page cache dropped before every run of every
# program (root only). --instructions counts instructions per file with
# callgrind (valgrind), corveld with --jobs 1 against the baseline.
# --also adds another corveld binary (an older build, say) to every
# measurement, so that the effect of a change is measured in the same session.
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
also=()
cold=0
instructions=0

while [[ $# -gt 0 ]]; do
  case $1 in
    --million) sizes="$sizes 1m" ;;
    --sizes) sizes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --also) also+=("$2"); shift ;;
    --cold) cold=1 ;;
    --instructions) instructions=1 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "run-benchmarks.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine strace python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-benchmarks.sh: $tool is needed" >&2; exit 2; }
done
if ((cold)) && [[ $(id -u) -ne 0 ]]; then
  echo "run-benchmarks.sh: --cold drops the page cache, which only root may" >&2
  exit 2
fi
if ((instructions)) && ! command -v valgrind >/dev/null; then
  echo "run-benchmarks.sh: --instructions needs valgrind" >&2
  exit 2
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF -DCORVELD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target corveld mkbench baseline >/dev/null
mkbench=$build/tools/mkbench
baseline=$build/bench/baseline
# corveld's default number of jobs: the online processors, at least 4.
jobs=$(nproc)
((jobs < 4)) && jobs=4
# The programs measured besides the baseline: NAME=COMMAND (a binary and its
# options; the words are split by the shell, so no path may hold a blank).
programs=("floor=$baseline --threads $jobs" "corveld=$build/corveld" "jobs1=$build/corveld --jobs 1")
for extra in "${also[@]}"; do
  [[ $extra == *=* && -x ${extra#*=} ]] || { echo "run-benchmarks.sh: --also NAME=BINARY: $extra" >&2; exit 2; }
  programs+=("$extra")
done
# The arguments of a program's run over an image (the floor takes no template).
run_args() {
  local name=$1 image=$2
  if [[ $name == floor ]]; then echo "$image"; else echo "--system $image \$*.*.*"; fi
}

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

instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ {print $NF}'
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

# What a run costs before its first file: process start and an image with
# no files, per program; subtracted for the time per file.
empty=$cache/image-empty
mkdir -p "$empty/G"
startup_commands=(-n baseline "$baseline $empty")
for program in "${programs[@]}"; do
  startup_commands+=(-n "${program%%=*}" "${program#*=} $(run_args "${program%%=*}" "$empty")")
done
hyperfine -N --warmup 3 --runs 20 --export-json "$work/startup.json" "${startup_commands[@]}" >/dev/null
for size in $sizes; do
  image=$(image_for "$size")
  files=$(count_files "$image")
  echo
  echo "== $size: $image, $files files searched"
  names=(baseline)
  commands=(-n baseline "$baseline $image")
  for program in "${programs[@]}"; do
    names+=("${program%%=*}")
    commands+=(-n "${program%%=*}" "${program#*=} $(run_args "${program%%=*}" "$image")")
  done
  for ((round = 1; round <= rounds; ++round)); do
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$size-warm-$round.json" \
      "${commands[@]}" >/dev/null
    if ((cold)); then
      hyperfine -N --runs "$runs" --prepare 'sh -c "sync; echo 3 > /proc/sys/vm/drop_caches"' \
        --export-json "$work/$size-cold-$round.json" "${commands[@]}" >/dev/null
    fi
  done
  echo "baseline $(peak_kib "$baseline" "$image")" >"$work/$size.rss"
  syscall_table "$work/$size-baseline.strace" "$baseline" "$image"
  : >"$work/$size.instructions"
  if ((instructions)); then
    echo "baseline $(instructions_of "$baseline" "$image")" >>"$work/$size.instructions"
    echo "jobs1 $(instructions_of "$build/corveld" --jobs 1 --system "$image" '$*.*.*')" \
      >>"$work/$size.instructions"
  fi
  set -f  # the command's words are split on purpose, the template is no glob
  for program in "${programs[@]}"; do
    name=${program%%=*}
    # shellcheck disable=SC2046
    echo "$name $(peak_kib ${program#*=} $(run_args "$name" "$image"))" >>"$work/$size.rss"
    # shellcheck disable=SC2046
    syscall_table "$work/$size-$name.strace" ${program#*=} $(run_args "$name" "$image")
  done
  set +f
  python3 - "$work" "$size" "$rounds" "$files" "${names[@]}" <<'EOF'
import json, statistics, sys
work, size, rounds, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
names = sys.argv[5:]
rss = dict(line.split() for line in open(f"{work}/{size}.rss"))
with open(f"{work}/startup.json") as f:
    startup = {res["command"]: res["median"] for res in json.load(f)["results"]}
def rounds_of(label):
    times = {name: [] for name in names}
    ratios = {name: [] for name in names}
    for r in range(1, rounds + 1):
        try:
            with open(f"{work}/{size}-{label}-{r}.json") as f:
                results = {res["command"]: res for res in json.load(f)["results"]}
        except FileNotFoundError:
            return None
        for name in names:
            times[name].extend(results[name]["times"])
            ratios[name].append(results[name]["median"] / results["baseline"]["median"])
    return times, ratios
instructions = dict(line.split() for line in open(f"{work}/{size}.instructions"))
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
for label in ("warm", "cold"):
    measured = rounds_of(label)
    if measured is None:
        continue
    times, ratios = measured
    print(f"-- {label}")
    for name in names:
        t = times[name]
        med = statistics.median(t)
        ratio = "" if name == "baseline" else (
            f"  ratio {statistics.median(ratios[name]):.3f} "
            f"(rounds {' '.join(f'{r:.2f}' for r in ratios[name])})")
        after = "" if label == "cold" else (
            f" ({(med-startup[name])/files*1e6:5.2f} after a start of {startup[name]*1000:.1f} ms)")
        print(f"{name:12} median {med*1000:8.1f} ms  min {min(t)*1000:8.1f} ms  "
              f"{med/files*1e6:6.2f} us/file{after}  peak RSS {rss[name]:>6} KiB{ratio}")
if instructions:
    base = int(instructions["baseline"])
    mine = int(instructions["jobs1"])
    print(f"instructions per file (callgrind): baseline {base/files:.0f}, corveld --jobs 1 "
          f"{mine/files:.0f}, ratio {mine/base:.2f}")
for name in names:
    total, table = syscalls(name)
    top = sorted(((c, s) for s, c in table.items() if s != "total"), reverse=True)[:6]
    print(f"syscalls {name:12} {total/files:5.2f}/file: " +
          ", ".join(f"{s} {c/files:.2f}" for c, s in top))
print("ratio: median over the rounds of a program's median time / the baseline's in the same round")
EOF
done
