#!/usr/bin/env bash
# The manual page renders without a single groff warning, and documents every option that the
# help screen lists. Exits with 77 (skipped) when groff is not installed.
# Usage: man_test.sh OSTREL_BINARY SOURCE_DIR
set -euo pipefail
binary=$1 page=$2/man/ostrel.1
command -v groff >/dev/null || { echo "SKIP: groff not found"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"

# Each "-x, --name" of the help screen stands at the head of an entry of the manual's OPTIONS.
options=$(groff -man -Tascii -P-cbou "$page" | sed -n '/^OPTIONS$/,/^[A-Z]/p')
flags=$("$binary" --help | grep -o -e '^ *-[A-Za-z], --[a-z_]*' | sed 's/^ *//')
[ -n "$flags" ] || fail "no options found in the help screen"
while IFS= read -r flag; do
  grep -q -e "^ *$flag\( \|$\)" <<<"$options" || fail "OPTIONS does not document $flag"
done <<<"$flags"
echo "man page: no warnings, $(wc -l <<<"$flags") options documented"
