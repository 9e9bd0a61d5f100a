#!/usr/bin/env bash
# Asks a shell for its completions of ostrel and git-ostrel command lines, as a user pressing <TAB>
# would, with the completion files that `cmake --install` stages under /usr/local, found where the
# shell looks for them there. Each line of the table below is typed in a scratch folder; the test
# compares what the shell offers with the expected words. Folders are shown with a trailing "/".
# Exits with 77 (skipped) when the shell, or what its completion needs, is not installed.
# Usage: completion_test.sh bash|zsh|fish CMAKE BUILD_DIR
set -euo pipefail
shell=$1 cmake=$2 build=$3
skip() { echo "SKIP: $*"; exit 77; }
case $shell in
  bash) [ -f /usr/share/bash-completion/bash_completion ] || skip "bash-completion not installed" ;;
  zsh) command -v zsh >/dev/null && zsh -fc 'zmodload zsh/zpty' 2>/dev/null || skip "zsh not found" ;;
  fish) command -v fish >/dev/null || skip "fish not found" ;;
  *) echo "unknown shell $shell" >&2 && exit 2 ;;
esac
command -v git >/dev/null || skip "git not found"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root "$cmake" --install "$build" --prefix /usr/local >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
share=$work/root/usr/local/share

# Stand-ins for the programs: completing never runs them, but fish completes only commands that
# exist, and git's completions look for git-* commands on the PATH.
mkdir "$work/bin"
for program in ostrel git-ostrel; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$program" && chmod +x "$work/bin/$program"
done
export PATH=$work/bin:$PATH HOME=$work/home GIT_CONFIG_NOSYSTEM=1 XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/files/sub" && cd "$work/files"
touch a.ipynb b.ipynb notes.txt sub/c.ipynb

commands='check clean filter-process help install merge refresh status strip textconv uninstall'
# line typed | words offered
cases="\
ostrel --|--clear_code --clear_output --filter --help --version
ostrel |a.ipynb b.ipynb sub/
ostrel -co sub/|sub/c.ipynb
ostrel --filter |
ostrel -f x |a.ipynb b.ipynb sub/
ostrel -- |a.ipynb b.ipynb sub/
ostrel -- -|
ostrel -o a.ipynb b|
git-ostrel |$commands
git-ostrel --|--help --version
git-ostrel st|status strip
git-ostrel install --|--attributes --global --no-restore --renormalize --system
git-ostrel uninstall --attributes |a.ipynb b.ipynb notes.txt sub/
git-ostrel status --|--global --system
git-ostrel clean |a.ipynb b.ipynb sub/
git-ostrel check sub/|sub/c.ipynb
git-ostrel check --|--cached --rev
git-ostrel refresh sub/|sub/c.ipynb
git-ostrel strip |a.ipynb b.ipynb sub/
git-ostrel filter-process |
git ostrel |$commands
git ostrel un|uninstall
git -C . ostrel install --|--attributes --global --no-restore --renormalize --system
git ostrel strip sub/|sub/c.ipynb"

# ask_SHELL LINE: prints the words the shell offers at the end of LINE, one a line.
ask_bash() {
  XDG_DATA_DIRS=$share:/usr/share bash -c '
    source /usr/share/bash-completion/bash_completion
    line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    _completion_loader "${COMP_WORDS[0]}" >/dev/null 2>&1
    registered=$(complete -p "${COMP_WORDS[0]}") || exit 1
    function=${registered##* -F } function=${function%% *}
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$1"
}

# zsh completes inside its line editor only: one interactive zsh in a pseudo-terminal gets each
# line and a <TAB>, then a ^U to empty the line again. compadd, wrapped, prints each word it is
# given that matches, marked, with the prefix it would insert before it; after each completion the
# shell prints an end mark, and this driver a line "<done>". (The marks are split by quotes in what
# is typed, as the terminal echoes it.)
cat >"$work/ask.zsh" <<'ZSH'
zmodload zsh/zpty
zpty shell zsh -f -i
for command in \
  'PS1= RPS1=' \
  "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D" \
  "bindkey '^I' complete-word" \
  'compadd() {
     if (( ${@[(I)-[OAD]*]} )); then builtin compadd "$@"; return; fi
     local -a words; local i prefix=
     for ((i = 1; i < $#; i++)); do
       case ${@[i]} in (-[pP]) prefix+=${@[i+1]} ;; (--) break ;; esac
     done
     builtin compadd -O words "$@"
     print -rl -- ${words/#/"<"word">$prefix"}
     builtin compadd "$@"
   }' \
  'ask-done() { print -r -- "<"end">"; comppostfuncs=(ask-done); }; comppostfuncs=(ask-done)'; do
  zpty -w shell $command
done
for line in $argv[2,-1]; do
  zpty -w -n shell "$line"$'\t'
  integer deadline=$(( SECONDS + 30 ))
  while :; do
    if (( SECONDS > deadline )); then
      print -u2 "zsh: the completion of '$line' did not end"
      exit 1
    fi
    if zpty -r -t shell out; then
      out=${out//$'\r'/}
      [[ $out == *'<end>'* ]] && break
      [[ $out == *'<word>'* ]] && print -r -- ${out#*<word>}
    else
      sleep 0.02
    fi
  done
  print -r -- '<done>'
  zpty -w -n shell $'\C-u'
done
ZSH
# ask_zsh LINE: the block of zsh's answers (read once, before the table is walked) for LINE.
ask_zsh() {
  local n
  n=$(cut -d '|' -f 1 <<<"$cases" | grep -nxF -e "$1" | cut -d : -f 1)
  awk -v n="$n" '/^<done>$/ { done++; next } done == n - 1' <<<"$zsh_answers"
}
if [ "$shell" = zsh ]; then
  zsh_answers=$(cut -d '|' -f 1 <<<"$cases" | tr '\n' '\0' |
    xargs -0 zsh -f "$work/ask.zsh" "$share/zsh/site-functions")
fi

ask_fish() {
  XDG_DATA_DIRS=$share fish -c 'complete -C $argv[1]' "$1" | cut -f 1
}

failures=0 asked=0 skipped=0
while IFS='|' read -r line expected; do
  # fish before 3.7 does not hand "git NAME" to the completions of a git-NAME command.
  if [ "$shell" = fish ] && [[ $line == git\ * ]] &&
    [ "$(printf '%s\n' "$(fish -c 'echo $version')" 3.7 | sort -V | head -n 1)" != 3.7 ]; then
    skipped=$((skipped + 1))
    continue
  fi
  offered=$("ask_$shell" "$line" | while IFS= read -r word; do
    [ -n "$word" ] || continue
    [ -d "$word" ] && word=${word%/}/
    printf '%s\n' "$word"
  done | LC_ALL=C sort -u | paste -sd ' ')
  asked=$((asked + 1))
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: $shell, '$line<TAB>' offers: '$offered'; expected: '$expected'" >&2
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] || exit 1
echo "$shell: $asked command lines completed as expected, $skipped skipped"
