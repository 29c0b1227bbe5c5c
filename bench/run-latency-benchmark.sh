#!/usr/bin/env bash
# corveld over a slow network file system: an image of 2,040 files served
# over sshfs, with a round trip of +0, +1 and +5 ms added, the page cache
# dropped before every run. Prints each program's speed-up over a plain
# reader that opens and reads the first 4 KiB of every file one at a time
# (bench/plain_reader.cpp): corveld's default run, corveld --jobs 64, the
# same plain reader with 64 threads, and every --also build.
#
#   bench/run-latency-benchmark.sh [--delays "0 1 5"] [--runs N] [--rounds N]
#                                  [--also NAME=BINARY ...]
#
# As root (it makes network namespaces, mounts and drops the page cache).
# It makes two network namespaces joined by a veth pair with addresses that
# exist only inside them: the server's runs sshd on its loopback and the
# delaying forwarder (bench/delay_forwarder.cpp; this kernel has no netem) on
# the veth; sshfs runs in the client's, its mount seen by the whole machine
# read-only. sshfs keeps no directory cache of its own (dir_cache=no), so
# every run starts as cold as the dropped page cache. Everything it made is
# taken down when it ends.
#
# Each round runs every program --runs times with hyperfine, in turn; a
# program's speed-up is the median over the rounds of the plain reader's
# median over the program's median of the same round.
#
# Environment: BUILD_DIR (default build-perf, configured as Release when
# missing), CORVELD_BENCH_DIR (default /tmp/corveld-bench: the image).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf}
cache=${CORVELD_BENCH_DIR:-/tmp/corveld-bench}
delays="0 1 5"
runs=3
rounds=1
also=()

while [[ $# -gt 0 ]]; do
  case $1 in
    --delays) delays=$2; shift ;;
    --runs) runs=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --also) also+=("$2"); shift ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "run-latency-benchmark.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [[ $(id -u) -ne 0 ]]; then
  echo "run-latency-benchmark.sh: needs root (namespaces, mounts, dropping the page cache)" >&2
  exit 2
fi
for tool in hyperfine sshfs ssh ssh-keygen /usr/sbin/sshd ip nsenter python3 fusermount mountpoint; do
  command -v "$tool" >/dev/null ||
    { echo "run-latency-benchmark.sh: $tool is needed (scripts/install-deps.sh --bench)" >&2; exit 2; }
done

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELD_TESTS=OFF -DCORVELD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target corveld mkbench plain_reader delay_forwarder >/dev/null

# One volume of 20 subvolumes of 100 files
# and 40 libraries, 2,040 files in all.
image=$cache/image-latency
args="--volumes 1 --subvolumes 20 --files 100 --libraries 40 --library-subvolumes 20 --seed 1"
stamp="$args $(sha1sum "$build/tools/mkbench" | cut -c1-12)"
if [[ ! -d $image || "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]]; then
  rm -rf "$image" "$image.stamp"
  mkdir -p "$cache"
  # shellcheck disable=SC2086
  "$build/tools/mkbench" $args "$image" >&2
  echo "$stamp" >"$image.stamp"
fi

programs=("plain=$build/bench/plain_reader G" "plain64=$build/bench/plain_reader --threads 64 G"
  "corveld=$build/corveld --system . \$*.*.*" "jobs64=$build/corveld --jobs 64 --system . \$*.*.*")
for extra in "${also[@]}"; do
  [[ $extra == *=* && -x ${extra#*=} ]] ||
    { echo "run-latency-benchmark.sh: --also NAME=BINARY: $extra" >&2; exit 2; }
  programs+=("${extra%%=*}=${extra#*=} --system . \$*.*.*")
done

# What it makes, and takes down at the end.
work=$(mktemp -d)
server=corveld-lat-server-$$
client=corveld-lat-client-$$
mountpoint=$work/mnt
forwarder=
sshd=
unmount() {
  if mountpoint -q "$mountpoint"; then fusermount -u "$mountpoint" || umount -l "$mountpoint"; fi
}
stop_forwarder() {
  if [[ -n $forwarder ]]; then kill "$forwarder" 2>/dev/null || true; wait "$forwarder" 2>/dev/null || true; fi
  forwarder=
}
cleanup() {
  unmount 2>/dev/null || true
  stop_forwarder
  if [[ -n $sshd ]]; then kill "$sshd" 2>/dev/null || true; wait "$sshd" 2>/dev/null || true; fi
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The two namespaces and the link between them.
ip netns add "$server"
ip netns add "$client"
ip link add "lat-s$$" netns "$server" type veth peer name "lat-c$$" netns "$client"
ip -n "$server" addr add 10.233.0.1/30 dev "lat-s$$"
ip -n "$client" addr add 10.233.0.2/30 dev "lat-c$$"
for ns in "$server" "$client"; do
  ip -n "$ns" link set lo up
done
ip -n "$server" link set "lat-s$$" up
ip -n "$client" link set "lat-c$$" up

# sshd on the server's loopback, with keys of its own, serving SFTP.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
mkdir -p /run/sshd
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:22
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile none
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
Subsystem sftp internal-sftp
EOF
ip netns exec "$server" /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd=$!

# The forwarder with a delay, and the image mounted through it.
mount_with_delay() {
  local delay=$1
  unmount
  stop_forwarder
  ip netns exec "$server" "$build/bench/delay_forwarder" 10.233.0.1 2200 127.0.0.1 22 "$delay" &
  forwarder=$!
  mkdir -p "$mountpoint"
  local _
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if nsenter --net="/run/netns/$client" sshfs "root@10.233.0.1:$image" "$mountpoint" \
      -o ro,port=2200,dir_cache=no,IdentityFile="$work/client_key" \
      -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR 2>"$work/sshfs.log"; then
      return 0
    fi
    sleep 0.5
  done
  cat "$work/sshfs.log" "$work/sshd.log" >&2
  echo "run-latency-benchmark.sh: sshfs could not mount the image" >&2
  exit 1
}

echo "machine: $(nproc) processors, $(uname -r); shared and noisy: compare ratios, not absolute times"
echo "image: 2,040 files over sshfs; page cache dropped before every run"
names=()
for program in "${programs[@]}"; do names+=("${program%%=*}"); done
for delay in $delays; do
  mount_with_delay "$delay"
  commands=()
  for program in "${programs[@]}"; do commands+=(-n "${program%%=*}" "${program#*=}"); done
  for ((round = 1; round <= rounds; ++round)); do
    (cd "$mountpoint" && hyperfine -N --runs "$runs" \
      --prepare 'sh -c "sync; echo 3 > /proc/sys/vm/drop_caches"' \
      --export-json "$work/delay-$delay-$round.json" "${commands[@]}" >/dev/null)
  done
  python3 - "$work" "$delay" "$rounds" "${names[@]}" <<'EOF'
import json, statistics, sys
work, delay, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sys.argv[4:]
speedups = {name: [] for name in names}
medians = {name: [] for name in names}
for r in range(1, rounds + 1):
    with open(f"{work}/delay-{delay}-{r}.json") as f:
        results = {res["command"]: res["median"] for res in json.load(f)["results"]}
    for name in names:
        speedups[name].append(results["plain"] / results[name])
        medians[name].append(results[name])
print(f"+{delay} ms: " + "  ".join(
    f"{name} {statistics.median(medians[name]):.3f} s ({statistics.median(speedups[name]):.2f}x)"
    for name in names))
EOF
done
