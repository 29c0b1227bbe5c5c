#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and
# runs the installed program with the source and build trees out of sight (a
# private mount namespace lays empty file systems over them): it must find
# its own sample system and print the report that the README shows for it.
# The README's /OUT example, run with the installed program, leaves the
# installed sample system and the build's as they were; /OUT into the
# installed sample named with --system is refused. A prefix where
# nothing can be installed fails with a message.
set -euo pipefail
cmake=$1 build=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The README's report of the sample system: the lines after its command.
sed -n "/^\$ build\/corveld '\$\*\.\*\.\*'\$/,/^\`\`\`/p" "$source/README.md" | sed '1d;$d' >"$tmp/expected"
[[ -s $tmp/expected ]] || fail "no report of the sample system found in README.md"

"$cmake" --install "$build" --prefix "$tmp/installed" >/dev/null
mv "$tmp/installed" "$tmp/prefix"
for file in bin/corveld share/man/man1/corveld.1 share/corveld/sample-system/system.conf \
  share/corveld/report.schema.json share/bash-completion/completions/corveld \
  share/zsh/vendor-completions/_corveld share/doc/corveld/copyright \
  share/doc/corveld/README.md share/doc/corveld/BENCHMARKS.md share/doc/corveld/SECURITY.md; do
  [[ -e $tmp/prefix/$file ]] || fail "not installed: $file"
done

program=$tmp/prefix/bin/corveld
if unshare --mount true 2>/dev/null; then
  # The build tree first: it may lie inside the source tree.
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount sh -c 'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" &&
    [ ! -e "$1/CMakeCache.txt" ] && cd / && exec env -u CORVELD_SYSTEM "$3" "$4"' \
    sh "$build" "$source" "$program" '$*.*.*' >"$tmp/out" 2>"$tmp/err" ||
    fail "the installed program failed: $(cat "$tmp/err")"
else
  echo "no mount namespace here: the trees stay in sight" >&2
  (cd / && env -u CORVELD_SYSTEM "$program" '$*.*.*') >"$tmp/out" 2>"$tmp/err"
fi
[[ ! -s $tmp/err ]] || fail "standard error: $(cat "$tmp/err")"
diff -u "$tmp/expected" "$tmp/out" || fail "the installed program's report differs"

# --help names the schema installed with the program that runs.
# grep reads to the end (no -q), so the program is never cut off mid-write.
"$program" --help | grep -xF "                     $tmp/prefix/share/corveld/report.schema.json" >/dev/null ||
  fail "--help does not name the installed schema: $("$program" --help | grep -A1 'schema:')"

# Every file under a directory with its size and checksum.
tree_state() {
  (cd "$1" && find . -printf '%p %y %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# The README's /OUT example: its commands, with the installed program and its
# sample system for the build's, in one shell.
installed_sample=$tmp/prefix/share/corveld/sample-system
# shellcheck disable=SC2016 # awk's fields and sed's patterns
sed -n '/^```$/,/^```$/p' "$source/README.md" |
  awk '/^```$/ { if (block ~ /\/OUT /) printf "%s", block; block = ""; next }
       /^\$ / { block = block substr($0, 3) "\n" }' >"$tmp/out-example"
grep -q '/OUT ' "$tmp/out-example" || fail "no /OUT example found in README.md"
sed -i "s|build/corveld|$program|g; s|build/sample-system|$installed_sample|g" "$tmp/out-example"
tree_state "$installed_sample" >"$tmp/installed-before"
tree_state "$build/sample-system" >"$tmp/build-before"
mkdir "$tmp/scratch"
(cd / && env -u CORVELD_SYSTEM TMPDIR="$tmp/scratch" bash -e "$tmp/out-example") >"$tmp/out" 2>"$tmp/err" ||
  fail "the README's /OUT example failed with the installed program: $(cat "$tmp/err")"
grep -q "^CORVELD (403)" "$tmp/out" || fail "the README's /OUT example wrote no report: $(cat "$tmp/out")"
# Named with --system, the installed sample takes no /OUT file either.
# shellcheck disable=SC2016 # Guardian names, not expanded
if (cd / && env -u CORVELD_SYSTEM "$program" --system "$installed_sample" '/OUT $DATA.RPT.LOG/' \
  '$*.*.*') >"$tmp/out" 2>"$tmp/err"; then
  fail "/OUT was written into the installed sample system named with --system"
fi
grep -q "the sample system is the package's data" "$tmp/err" ||
  fail "no clear message for /OUT into the installed sample: $(cat "$tmp/err")"
tree_state "$installed_sample" | diff -u "$tmp/installed-before" - ||
  fail "the README's /OUT example changed the installed sample system"
tree_state "$build/sample-system" | diff -u "$tmp/build-before" - ||
  fail "the README's /OUT example changed the build's sample system"

touch "$tmp/file"
if "$cmake" --install "$build" --prefix "$tmp/file/prefix" >/dev/null 2>"$tmp/err"; then
  fail "an install below a regular file succeeded"
fi
grep -q "cannot make directory\|Not a directory\|cannot create directory" "$tmp/err" ||
  fail "no clear message for a prefix that cannot be written: $(cat "$tmp/err")"
echo "installed, moved and run without the trees: the report is the README's; the /OUT example changes no sample system"
