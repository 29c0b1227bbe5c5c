#!/usr/bin/env bash
# Proves the README on a fresh machine: builds a Debian 12 (bookworm) chroot
# holding only what a new machine of ours has (a compiler, CMake, Ninja,
# Python 3, Node.js 20 with npm, git, GoogleTest), clones the committed HEAD of
# this repository into it and runs the README's commands there in order
# (scripts/run-readme-commands.sh), as root, with JOBS bounding every step.
# Run on demand (it takes a long while: the second command builds the
# sanitizer builds too); needs root, debootstrap and Debian's registry (and
# dpkg-repack when this machine's Node.js is NodeSource's).
#
#   JOBS=3 scripts/fresh-machine-test.sh [DIR]
#
# DIR (default: a new directory under /var/tmp) holds the chroot; it is
# removed when the commands succeed and kept, to look into, when they fail.
# DEBOOTSTRAP_CACHE, when set, is a directory that keeps debootstrap's
# downloads between runs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
packages=(g++ cmake ninja-build python3 nodejs npm git googletest libgtest-dev libgmock-dev
  ca-certificates)
suite=bookworm

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=JOBS "$0" "$@"
fi
# The mounts live in a mount namespace of this run's own: whatever happens,
# none is left behind on the machine and none reaches its /dev.
if [[ -z ${FRESH_MACHINE_UNSHARED:-} ]]; then
  FRESH_MACHINE_UNSHARED=1 exec unshare --mount --propagation private "$0" "$@"
fi
command -v debootstrap >/dev/null || {
  echo "fresh-machine-test.sh: needs debootstrap (apt-get install debootstrap)" >&2
  exit 2
}

root=${1:-$(mktemp -d /var/tmp/corveld-fresh.XXXXXX)}
mkdir -p "$root"
log=$root.log
commit=$(git -C "$repo" rev-parse HEAD)
echo "fresh-machine-test.sh: a $suite chroot in $root (debootstrap's log: $log)"

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
  mounted=()
}
trap unmount_all EXIT
mount_in() {  # TYPE SOURCE TARGET [OPTIONS]
  mkdir -p "$root/$3"
  mount -t "$1" ${4:+-o "$4"} "$2" "$root/$3"
  mounted+=("$root/$3")
}

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${JOBS:+JOBS=$JOBS} "$@" </dev/null
}

# The base system alone: debootstrap's own resolver cannot install npm's
# dependencies (virtual packages), apt inside can.
if [[ ! -x $root/usr/bin/apt-get ]]; then
  [[ -z ${DEBOOTSTRAP_CACHE:-} ]] || mkdir -p "$DEBOOTSTRAP_CACHE"  # debootstrap wants it there
  debootstrap --variant=minbase ${DEBOOTSTRAP_CACHE:+--cache-dir="$DEBOOTSTRAP_CACHE"} \
    "$suite" "$root" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    echo "fresh-machine-test.sh: debootstrap failed" >&2
    exit 1
  }
fi
# apt inside reaches Debian's registry as a new machine's does, updates and
# security fixes included; names are resolved as here.
cat >"$root/etc/apt/sources.list" <<SOURCES
deb http://deb.debian.org/debian $suite main
deb http://deb.debian.org/debian $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
SOURCES
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mount_in proc proc proc
mount_in sysfs sysfs sys ro
mount_in devpts devpts dev/pts newinstance,ptmxmode=0666,mode=0620
ln -sf pts/ptmx "$root/dev/ptmx"
mount_in tmpfs shm dev/shm mode=1777

# Node.js: a machine of ours has this machine's, NodeSource's 20 (the browser
# test's playwright-core needs 20 or later), not Debian 12's 18. It is
# repacked from this machine and installed in the chroot in place of Debian's
# nodejs and npm; where this machine's Node.js is Debian's own, Debian's is
# installed.
node_deb=
if dpkg-query -W -f '${Version}' nodejs 2>/dev/null | grep -q nodesource; then
  command -v dpkg-repack >/dev/null || {
    echo "fresh-machine-test.sh: needs dpkg-repack for this machine's Node.js (apt-get install dpkg-repack)" >&2
    exit 2
  }
  packages=("${packages[@]/#nodejs/}")
  packages=("${packages[@]/#npm/}")
  mkdir -p "$root/var/tmp/node"
  (cd "$root/var/tmp/node" && dpkg-repack nodejs >>"$log" 2>&1)
  node_deb=$(cd "$root" && echo var/tmp/node/nodejs_*.deb)
fi

# What a new machine of ours has, and not what those packages merely
# recommend (make among them: the README's first command must bring it).
if [[ ! -x $root/usr/bin/g++ ]]; then
  echo "fresh-machine-test.sh: installing ${packages[*]} ${node_deb:+(and the nodejs of this machine)}"
  # shellcheck disable=SC2046 # the emptied names go away
  { in_chroot apt-get update -qq &&
    in_chroot env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends $(printf '%s ' "${packages[@]}") \
      ${node_deb:+"/$node_deb"}; } >>"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    echo "fresh-machine-test.sh: installing the machine's packages failed" >&2
    exit 1
  }
fi

# npm as this machine has it: installed over Node.js's own (npm -g npm),
# so that its files are not all the package's and a repacked package lacks
# some of them.
if [[ -n $node_deb && -d /usr/lib/node_modules/npm ]]; then
  rm -rf "$root/usr/lib/node_modules/npm"
  cp -a /usr/lib/node_modules/npm "$root/usr/lib/node_modules/npm"
fi

# The certificate authorities and npm settings of this machine, which a new
# machine of ours has too: the registries are reached through its network.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  in_chroot update-ca-certificates >>"$log" 2>&1
fi
# npm reads its global settings from /usr/etc/npmrc when it is NodeSource's,
# from /etc/npmrc when it is Debian's.
for npmrc in /etc/npmrc /usr/etc/npmrc; do
  [[ -f $npmrc ]] || continue
  mkdir -p "$root$(dirname "$npmrc")"
  cp "$npmrc" "$root$npmrc"
done

rm -rf "$root/root/corveld"
git clone --quiet --no-hardlinks "$repo" "$root/root/corveld"
git -C "$root/root/corveld" checkout --quiet --detach "$commit"
echo "fresh-machine-test.sh: running the README's commands on ${commit:0:12} in the chroot"

status=0
in_chroot bash -c 'cd /root/corveld && scripts/run-readme-commands.sh' || status=$?
unmount_all
if ((status == 0)); then
  echo "fresh-machine-test.sh: the README's commands succeeded on a fresh $suite"
  rm -rf "$root" "$log"
else
  echo "fresh-machine-test.sh: the README's commands failed (status $status); the chroot stays in $root" >&2
fi
exit "$status"
