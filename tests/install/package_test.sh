#!/usr/bin/env bash
# Builds the Debian package of a build and checks what it holds: the program
# with its manual page, the report's schema, both shell completions and the
# copyright file, and a sample system that is the one the writer makes (no
# file that an example or a test wrote into the build's copy); lintian finds
# nothing to say about it. Run by run-tests.sh (cpack takes a while).
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
deb=$(echo "$tmp"/out/corveld_*.deb)
[[ -f $deb ]] || fail "no package in $tmp/out"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||' | sort >"$tmp/contents"

for file in usr/bin/corveld usr/share/man/man1/corveld.1.gz usr/share/corveld/report.schema.json \
  usr/share/bash-completion/completions/corveld usr/share/zsh/vendor-completions/_corveld \
  usr/share/doc/corveld/copyright usr/share/corveld/sample-system/system.conf; do
  grep -qxF "$file" "$tmp/contents" || fail "the package lacks $file"
done

"$build/tools/mksample" "$tmp/sample"
(cd "$tmp/sample" && find . -mindepth 1 | sed 's|^\./|usr/share/corveld/sample-system/|' | sort) >"$tmp/expected-sample"
grep '^usr/share/corveld/sample-system/' "$tmp/contents" | diff -u "$tmp/expected-sample" - ||
  fail "the package's sample system is not the one mksample writes"

# lintian run as root says so; that is no remark on the package.
status=0
lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || status=$?
remarks=$(grep -v "running with root privileges" "$tmp/lintian" || true)
[[ $status -eq 0 && -z $remarks ]] || fail "lintian (status $status): $remarks"
echo "the package holds the program, its documents and completions, and a clean sample system; lintian is silent"
