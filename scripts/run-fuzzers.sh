#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time over its corpus.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=()
  [[ -d $root/fuzz/corpus/$name ]] && seeds=("$root/fuzz/corpus/$name")
  echo "fuzzing $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
          -print_final_stats=1 "$work" "${seeds[@]}" >"$work/log" 2>&1); then
    echo "FAILED: $name"; tail -50 "$work/log"; status=1
  else
    grep -E "stat::number_of_executed_units" "$work/log" || true
  fi
  rm -rf "$work"
done
if ((status == 0)); then echo "fuzzing: all targets ran without a finding"; fi
exit $status
