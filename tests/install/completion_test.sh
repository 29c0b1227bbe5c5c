#!/usr/bin/env bash
# The shell completions stay in step with the program: the bash completion
# offers exactly the options that --help shows, and only values that --help
# names, and completes the words it is given as bash would; the zsh
# completion names the same options.
# Usage: completion_test.sh PROGRAM BASH_COMPLETION ZSH_COMPLETION
set -euo pipefail
program=$(realpath "$1") bash_completion=$(realpath "$2") zsh_completion=$(realpath "$3")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

help=$("$program" --help)
help_options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[[ -n $help_options ]] || {
  echo "no options found in --help" >&2
  exit 1
}

# What the bash completion offers for the line typed, as bash calls it: the
# words split at blanks and at bash's break characters (= and :), the cursor
# at the end of the line.
complete_line() {
  bash -c '
    source "$1"
    COMP_LINE=$2 COMP_POINT=${#2}
    read -ra COMP_WORDS <<<"${2//=/ = }"
    [[ $2 == *" " || $2 == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _corveld corveld
    printf "%s\n" "${COMPREPLY[@]}"
  ' sh "$bash_completion" "$1" | sort | paste -sd' '
}

offered=$(complete_line "corveld --" | tr ' ' '\n' | sort -u)
missing=$(comm -23 <(echo "$help_options") <(echo "$offered"))
extra=$(comm -13 <(echo "$help_options") <(echo "$offered"))
[[ -z $missing ]] || fail "--help shows $(paste -sd' ' <<<"$missing"), which the bash completion does not offer"
[[ -z $extra ]] || fail "the bash completion offers $(paste -sd' ' <<<"$extra"), which --help does not show"

# Every value offered is a word of --help.
for line in "corveld --format " "corveld --progress " "corveld --fail-on "; do
  for value in $(complete_line "$line"); do
    grep -qw -- "$value" <<<"$help" || fail "'$line' offers $value, which --help does not name"
  done
done

# Words completed as typed: a table of the line and what is offered.
mkdir -p "$tmp/images/one" "$tmp/images/two"
touch "$tmp/old.jsonl" "$tmp/images/notes"
cd "$tmp"
while IFS='|' read -r line expected; do
  got=$(complete_line "$line")
  [[ $got == "$expected" ]] || fail "'$line' completes to '$got', not '$expected'"
done <<'EOF_CASES'
corveld --pro|--progress
corveld --progress |always auto never
corveld --progress=al|always
corveld --format j|jsonl
corveld --format=cs|csv
corveld --format=c|csv cyclonedx
corveld --format h|html
corveld --format jsonl=ol|old.jsonl
corveld --format=csv=ol|old.jsonl
corveld --fail-on missing,rem|missing,remote missing,remote_absent
corveld --fail-on missing,e|missing,empty missing,error
corveld --fail-on miss|missing
corveld --system images/|images/one images/two
corveld --system=images/t|images/two
corveld --compare ol|old.jsonl
corveld --jobs |
corveld '$system.sy|
corveld '$*.*.*' --inf|--infer-codes
EOF_CASES

# The zsh completion names the same options (each at the start of an
# option's entry).
zsh_options=$(grep -oE -- "(^|[{,'*)])--[a-z][a-z-]*" "$zsh_completion" | grep -oE -- '--[a-z-]+' | sort -u)
[[ $zsh_options == "$help_options" ]] ||
  fail "the zsh completion's options differ from --help's:" \
    "$(diff <(echo "$help_options") <(echo "$zsh_options") | grep '^[<>]' | paste -sd' ')"
if command -v zsh >/dev/null; then
  zsh -n "$zsh_completion" || fail "zsh cannot read $zsh_completion"
fi
exit $failed
