#!/usr/bin/env bash
# Runs the README's commands as a newcomer would: the lines of its first
# ```sh block, in order, each in a shell of its own from the top of the
# clone, stopping at the first that fails. CI runs this and nothing else, so
# a README command that stops on a machine of ours stops CI too.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t commands < <(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit } inside' README.md)
if ((${#commands[@]} == 0)); then
  echo "run-readme-commands.sh: README.md has no \`\`\`sh block of commands" >&2
  exit 1
fi
for command in "${commands[@]}"; do
  echo "+ ${command%%   #*}"
  bash -euo pipefail -c "$command" </dev/null
done
