# bash completion for corveld: its options and their values. Templates and
# the /OUT file are Guardian names of the image, which the shell cannot see,
# so words that are no option get no completion.
# tests/install/completion_test.sh keeps these options those of corveld --help.

_corveld() {
  # The words as typed, not as COMP_WORDBREAKS splits them ("=" and ":"),
  # so that --format=jsonl=FILE and --system=DIR read as one word.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -ra words <<<"$line"
  [[ $line == *[[:space:]] ]] && words+=("")
  local cur=${words[-1]} prev=""
  ((${#words[@]} > 1)) && prev=${words[-2]}

  local options="--system --volume --format --fail-on --compare --explain --reproducible --infer-codes --progress --jobs --quiet --help --version -h -V -j"
  local formats="text jsonl csv html dot cyclonedx"
  local kinds="missing remote remote_absent error changed empty any"
  local whens="auto always never"

  local option=$prev value=$cur
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=}
  elif [[ $prev == --* && $prev == *=* ]]; then
    option="" # the option's value was given with it
  fi

  local -a candidates=()
  local files=0
  case $option in
    --system) mapfile -t candidates < <(compgen -d -- "$value") && files=1 ;;
    --compare) mapfile -t candidates < <(compgen -f -- "$value") && files=1 ;;
    --progress) mapfile -t candidates < <(compgen -W "$whens" -- "$value") ;;
    --format)
      if [[ $value == *=* ]]; then
        # FORMAT=FILE: a host file.
        mapfile -t candidates < <(compgen -f -- "${value#*=}") && files=1
        candidates=("${candidates[@]/#/${value%%=*}=}")
      else
        mapfile -t candidates < <(compgen -W "$formats" -- "$value")
      fi
      ;;
    --fail-on)
      # A comma-separated list: complete its last kind.
      local done="" last=$value
      [[ $value == *,* ]] && done=${value%,*}, last=${value##*,}
      mapfile -t candidates < <(compgen -W "$kinds" -- "$last")
      candidates=("${candidates[@]/#/$done}")
      ;;
    --volume | --jobs | -j) ;;
    *)
      [[ $cur == -* ]] && mapfile -t candidates < <(compgen -W "$options" -- "$cur")
      option=""
      ;;
  esac
  if [[ $cur == --*=* && -n $option ]]; then
    candidates=("${candidates[@]/#/$option=}")
  fi

  # bash replaces only the part of the word after its last break character
  # (= or :): offer that part.
  local typed=${COMP_WORDS[COMP_CWORD]}
  [[ $typed == "=" || $typed == ":" ]] && typed=""
  local kept=$((${#cur} - ${#typed}))
  COMPREPLY=()
  local candidate
  for candidate in "${candidates[@]}"; do
    COMPREPLY+=("${candidate:kept}")
  done
  # Host paths: quoted as needed, a directory ends in / and takes no blank.
  ((files)) && compopt -o filenames 2>/dev/null
  return 0
}
complete -F _corveld corveld
