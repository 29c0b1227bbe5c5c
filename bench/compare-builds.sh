#!/usr/bin/env bash
# Whether two builds of corveld give the same bytes: the text report and
# every format, to standard output and to =FILE, with --explain, --fail-on
# and --compare, on each image given. Standard output, standard error, the
# exit status and every file written are compared; whole documents get a
# fixed time (SOURCE_DATE_EPOCH), so that they are comparable.
#
#   bench/compare-builds.sh OLD_CORVELD NEW_CORVELD IMAGE...
#
# Prints a line per run and image; the exit status is 1 when any differs.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  sed -n '2,10p' "$0"
  exit 2
fi
old=$1
new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=86400

# One run's options and parameter text, separated by a tab; FILE stands for
# a file of the run's own, EARLIER for the old build's JSON Lines report.
runs=(
  $'\t$*.*.*'
  $'\t$*.*.*,showmissing'
  $'\t$*.*.*,showall,LIB $SYSTEM.*.*'
  $'--format jsonl\t$*.*.*'
  $'--format csv\t$*.*.*'
  $'--format html=FILE.html\t$*.*.*'
  $'--format dot\t$*.*.*'
  $'--format cyclonedx\t$*.*.*'
  $'--format cyclonedx@1.5\t$*.*.*'
  $'--explain --format jsonl\t$*.*.*'
  $'--explain --format csv\t$*.*.*,showmissing'
  $'--fail-on any --format text --format jsonl=FILE.jsonl --format csv=FILE.csv\t$*.*.*'
  $'--fail-on remote_absent --explain --format jsonl\t$*.*.*'
  $'--compare EARLIER --format jsonl\t$*.*.*'
  $'--compare EARLIER --compare-any --fail-on changed\t$*.*.*,LIB $SYSTEM.*.*'
  $'--compare EARLIER --fail-on new --format jsonl\t$*.*.*'
  $'--dlls --format jsonl\t$*.*.*'
  $'--compare EARLIER --format csv --format html=FILE.html\t$*.*.*,showall'
)

differ=0
for image in "$@"; do
  # The earlier report: the old build's, with changes made to it: every
  # 7th program's status, every 11th program's library, every 13th program
  # gone (so added now) and a program that is no longer there (removed).
  "$old" --system "$image" --jobs 2 --format jsonl '$*.*.*' |
    python3 -c '
import json, sys
for number, line in enumerate(sys.stdin):
    record = json.loads(line)
    if record["type"] == "program":
        if number % 13 == 0:
            continue
        if number % 7 == 0 and record["status"] == "bound":
            record["status"] = "missing"
        if number % 11 == 0 and record["library"]:
            record["library"] += "X"
        if number % 17 == 0:
            gone = dict(record, name=record["name"] + "GONE", shown_name=record["shown_name"] + "GONE")
            print(json.dumps(gone, separators=(",", ":")))
    print(json.dumps(record, separators=(",", ":")))
' >"$work/earlier.jsonl"
  for run in "${runs[@]}"; do
    options=${run%%$'\t'*}
    text=${run#*$'\t'}
    for build in old new; do
      mkdir -p "$work/$build"
      rm -f "$work/$build"/*
      program=$old
      [[ $build == new ]] && program=$new
      words=()
      for word in $options; do
        word=${word//FILE/$work/out/report}
        words+=("${word//EARLIER/$work/earlier.jsonl}")
      done
      mkdir -p "$work/out"
      status=0
      "$program" --system "$image" --jobs 2 "${words[@]}" "$text" \
        >"$work/$build/stdout" 2>"$work/$build/stderr" || status=$?
      echo "$status" >"$work/$build/status"
      for file in "$work"/out/*; do
        [[ -e $file ]] && mv "$file" "$work/$build/"
      done
    done
    if diff -r "$work/old" "$work/new" >"$work/diff"; then
      echo "same       $(basename "$image"): $options '$text' ($(wc -c <"$work/new/stdout") bytes)"
    else
      echo "DIFFERENT  $(basename "$image"): $options '$text'"
      head -20 "$work/diff"
      differ=1
    fi
  done
done
exit "$differ"
