#!/usr/bin/env bash
# The manual pages render without a single groff warning, and document what the help screens list:
# ostrel.1 every option of `ostrel --help`, git-ostrel.1 every command and option of
# `git-ostrel --help` (when this build has git-ostrel). Exits with 77 (skipped) when groff is not
# installed.
# Usage: man_test.sh OSTREL_BINARY SOURCE_DIR [GIT_OSTREL_BINARY]
set -euo pipefail
binary=$1 source=$2 git_binary=${3:-}
command -v groff >/dev/null || { echo "SKIP: groff not found"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

for page in "$source/man/ostrel.1" "$source/man/git-ostrel.1"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warns on $page:"$'\n'"$warnings"
done

# section PAGE NAME: the section NAME of the page as plain text.
section() { groff -man -Tascii -P-cbou "$source/man/$1" | sed -n "/^$2\$/,/^[A-Z]/p"; }

# Each "-x, --name" of ostrel's help screen stands at the head of an entry of the manual's OPTIONS.
options=$(section ostrel.1 OPTIONS)
flags=$("$binary" --help | grep -o -e '^ *-[A-Za-z], --[a-z_]*' | sed 's/^ *//')
[ -n "$flags" ] || fail "no options found in the help screen"
while IFS= read -r flag; do
  grep -q -e "^ *$flag\( \|$\)" <<<"$options" || fail "OPTIONS does not document $flag"
done <<<"$flags"
echo "ostrel.1: no warnings, $(wc -l <<<"$flags") options documented"

if [ -z "$git_binary" ]; then
  echo "git-ostrel.1: no warnings (git-ostrel not built: its commands not compared)"
  exit 0
fi
# Each command and "-x, --name" of git-ostrel's usage heads an entry of the manual's COMMANDS, and
# each of its long options appears in the page.
usage=$("$git_binary" --help)
commands=$(section git-ostrel.1 COMMANDS)
names=$(sed -n 's/^  \([a-z][a-z-]*\|-[A-Za-z], --[a-z-]*\) .*/\1/p' <<<"$usage")
[ "$(wc -l <<<"$names")" -ge 8 ] || fail "too few commands found in the usage: $names"
while IFS= read -r name; do
  grep -q -e "^ *$name\( \|,\|$\)" <<<"$commands" || fail "COMMANDS does not document $name"
done <<<"$names"
text=$(groff -man -Tascii -P-cbou "$source/man/git-ostrel.1")
for option in $(grep -o -e '--[a-z-]*' <<<"$usage" | sort -u); do
  grep -q -e "$option" <<<"$text" || fail "git-ostrel.1 does not mention $option"
done
echo "git-ostrel.1: no warnings, $(wc -l <<<"$names") commands documented"
