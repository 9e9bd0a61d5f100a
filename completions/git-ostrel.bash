# bash completion for git-ostrel                             -*- shell-script -*-
# Installed as share/bash-completion/completions/git-ostrel. bash-completion loads it on the first
# <TAB> after "git-ostrel", and git's own completion loads it for "git ostrel <TAB>" and calls
# _git_ostrel.

# __git_ostrel_complete N: completes a git-ostrel command line whose command is at words[N] or
# later; cur, prev, words and cword come from the caller.
__git_ostrel_complete() {
  local i command=
  for ((i = $1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        command=${words[i]}
        break
        ;;
    esac
  done

  case $command in
    '')
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h -V --help --version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'install uninstall status clean textconv check strip
          refresh filter-process merge help' -- "$cur"))
      fi
      ;;
    install | uninstall)
      if [[ $prev == --attributes ]]; then
        _filedir
      elif [[ $command == install ]]; then
        COMPREPLY=($(compgen -W '--global --system --attributes --renormalize --no-restore' -- "$cur"))
      else
        COMPREPLY=($(compgen -W '--global --system --attributes' -- "$cur"))
      fi
      ;;
    status) COMPREPLY=($(compgen -W '--global --system' -- "$cur")) ;;
    check)
      if [[ $prev == --rev ]]; then
        COMPREPLY=($(compgen -W "$(git for-each-ref --format='%(refname:short)' 2>/dev/null) HEAD" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--cached --rev' -- "$cur"))
      else
        _filedir ipynb
      fi
      ;;
    clean | textconv | strip | refresh) _filedir ipynb ;;
    merge) _filedir ;;
  esac
}

# "git ostrel ...": git's completion has set cur, prev, words, cword and the index of the
# subcommand's name, and registered itself with -o nospace; words here want their space.
_git_ostrel() {
  compopt +o nospace 2>/dev/null
  __git_ostrel_complete $((${__git_cmd_idx:-1} + 1))
}

# "git-ostrel ...".
_git_ostrel_command() {
  local cur prev words cword
  _init_completion || return
  __git_ostrel_complete 1
} &&
  complete -F _git_ostrel_command git-ostrel
