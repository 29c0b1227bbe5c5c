#!/usr/bin/env bash
# The manual page stays in step with the program: groff finds nothing to warn
# about, and every option that --help shows is described in it.
set -euo pipefail
program=$1 page=$2

warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || {
  echo "groff warns about $page:" >&2
  echo "$warnings" >&2
  exit 1
}

# Options as the page's source spells them, "\-" read as "-".
source=$(sed 's/\\-/-/g' "$page")
options=$("$program" --help | grep -oE -- '--[a-z][a-z-]*|/OUT' | sort -u)
[[ -n $options ]] || {
  echo "no options found in --help" >&2
  exit 1
}
missing=0
for option in $options; do
  if ! grep -qF -- "$option" <<<"$source"; then
    echo "--help shows $option, the manual page does not" >&2
    missing=1
  fi
done
exit $missing
