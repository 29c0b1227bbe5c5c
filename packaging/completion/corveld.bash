# bash completion for corveld: its options and their values, /OUT, and the
# keywords of the parameter text after its template. Templates and the /OUT
# file are Guardian names of the image, which the shell cannot see, so they
# get no completion.
# tests/docs/documents_test.py keeps these words those of corveld --help; the
# formats are asked of the program itself.

_corveld() {
  # The words as typed, not as COMP_WORDBREAKS splits them ("=" and ":"),
  # so that --format=jsonl=FILE and --system=DIR read as one word.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -ra words <<<"$line"
  [[ $line == *[[:space:]] ]] && words+=("")
  local cur=${words[-1]} prev=""
  ((${#words[@]} > 1)) && prev=${words[-2]}

  local options="--system --volume --format --fail-on --compare --compare-any --explain --dlls --dlls-tree --graph-detail --reproducible --infer-codes --follow-outside --progress --jobs --quiet --help --version -h -V -j"
  local kinds="missing remote remote_absent error changed empty new missing_dll any"
  local whens="auto always never"
  local keywords="LIB SHOWMISSING SHOWALL"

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
    --graph-detail) mapfile -t candidates < <(compgen -W "auto full summary" -- "$value") ;;
    --format)
      if [[ $value == *=* ]]; then
        # FORMAT=FILE: a host file.
        mapfile -t candidates < <(compgen -f -- "${value#*=}") && files=1
        candidates=("${candidates[@]/#/${value%%=*}=}")
      else
        mapfile -t candidates < <(compgen -W "$(_corveld_formats "${words[0]}")" -- "$value")
      fi
      ;;
    --fail-on)
      # A comma-separated list: complete its last kind.
      local done="" last=$value
      [[ $value == *,* ]] && done=${value%,*}, last=${value##*,}
      mapfile -t candidates < <(compgen -W "$kinds" -- "$last")
      candidates=("${candidates[@]/#/$done}")
      ;;
    --volume | --dlls-tree | --jobs | -j) ;;
    *)
      if [[ $cur == -* ]]; then
        mapfile -t candidates < <(compgen -W "$options" -- "$cur")
      elif [[ $cur == /* ]]; then
        mapfile -t candidates < <(compgen -W "/OUT" -- "$cur")
      elif _corveld_after_template "${words[@]:1:${#words[@]}-2}"; then
        # Keywords in any case, after a comma or not.
        local lead=${cur%%[!,]*}
        local keyword=${cur#"$lead"}
        mapfile -t candidates < <(compgen -W "$keywords" -- "${keyword^^}")
        candidates=("${candidates[@]/#/$lead}")
      fi
      option=""
      ;;
  esac
  if [[ $cur == --*=* && -n $option ]]; then
    candidates=("${candidates[@]/#/$option=}")
  fi

  # bash replaces only the part of the word after its last break character
  # (=, : or @): offer that part.
  local typed=${COMP_WORDS[COMP_CWORD]}
  [[ $typed == "=" || $typed == ":" || $typed == "@" ]] && typed=""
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
# The formats of the program being completed, as its refusals list them (of
# an unknown format, every name; of an unknown version, a format's versions),
# each version but a format's first as FORMAT@VERSION too; asked once a shell.
_corveld_formats() {
  local program=$1
  if [[ ${_corveld_formats_of-} != "$program" ]]; then
    local refusal name version first offered=""
    refusal=$("$program" --format - 2>&1 </dev/null)
    [[ $refusal == *"for --format ("* ]] || refusal=""
    refusal=${refusal##*\(}
    refusal=${refusal%\)*}
    refusal=${refusal//,/ }
    for name in ${refusal// or / }; do
      offered+=" $name"
      refusal=$("$program" --format "$name@-" 2>&1 </dev/null)
      [[ $refusal == *"(versions: "* ]] || continue
      refusal=${refusal##*versions: }
      refusal=${refusal%\)*}
      first=1
      for version in ${refusal//,/ }; do
        ((first)) && first=0 && continue
        offered+=" $name@$version"
      done
    done
    _corveld_formats_of=$program
    _corveld_format_words=${offered# }
  fi
  printf '%s\n' "$_corveld_format_words"
}
# Whether the words before the cursor hold the parameter text's first word:
# one that is no option, no option's value and not in the /OUT clause.
_corveld_after_template() {
  local word value=0 out=0
  for word; do
    if ((value)); then
      value=0
    elif ((out)); then
      [[ $word == */ || $word == */[\'\"] ]] && out=0
    elif [[ $word == --*=* ]]; then
      :
    elif [[ $word == --system || $word == --volume || $word == --format || $word == --fail-on ||
      $word == --compare || $word == --progress || $word == --graph-detail || $word == --dlls-tree ||
      $word == --jobs || $word == -j ]]; then
      value=1
    elif [[ $word == -* ]]; then
      :
    elif [[ ${word#[\'\"]} == /OUT* ]]; then
      # /OUT name/ in one word or more.
      local rest=${word#[\'\"]}
      rest=${rest#/OUT}
      [[ -n $rest && ($rest == */ || $rest == */[\'\"]) ]] || out=1
    else
      return 0
    fi
  done
  return 1
}
complete -F _corveld corveld
