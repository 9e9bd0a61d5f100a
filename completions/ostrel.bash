# bash completion for ostrel                                 -*- shell-script -*-
# Installed as share/bash-completion/completions/ostrel, where bash-completion loads it on the
# first <TAB> after "ostrel".

_ostrel() {
  local cur prev words cword split
  _init_completion -s || return

  # The value of --filter is free text.
  case $prev in
    -f | --filter | -[!-]*f) return ;;
  esac
  $split && return

  # Past "--" every word is the input; otherwise the first word that is not an option is.
  local i after_dashes=0 have_input=0
  for ((i = 1; i < cword; i++)); do
    if ((after_dashes)); then
      have_input=1
      continue
    fi
    case ${words[i]} in
      --) after_dashes=1 ;;
      -f | --filter | -[!-]*f) ((i++)) ;;
      -*) ;;
      *) have_input=1 ;;
    esac
  done
  ((have_input)) && return

  if [[ $cur == -* ]] && ((!after_dashes)); then
    COMPREPLY=($(compgen -W '-c -o -f -h -V --clear_code --clear_output --filter --help
      --version' -- "$cur"))
    return
  fi
  _filedir ipynb
} &&
  complete -F _ostrel ostrel
