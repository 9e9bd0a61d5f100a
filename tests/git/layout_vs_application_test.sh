#!/usr/bin/env bash
# The clean form held against the notebook application's own writer. Notebooks are saved here the
# way the application saves them (nbformat.writes and a line feed), some respelt by hand with
# escapes and numbers it never writes, and one holds a table of strings and numbers in many
# spellings. The application's reading of each file, after the default clean-up (volatile
# metadata removed; outputs emptied and counts set to null but in cells tagged keep_output),
# saved the same way, must equal `git-ostrel clean` of the file byte for byte, and must pass
# through unchanged. Needs python3 with nbformat (Debian: python3-nbformat); skipped without it.
set -euo pipefail
bin=$1

python=""
for candidate in /usr/bin/python3 python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import nbformat' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "python3 with nbformat is missing (apt-get install python3-nbformat): skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$(dirname "$0")/make_application_notebooks.py" "$work"

count=0
for saved in "$work"/saved/*.ipynb; do
  name=$(basename "$saved")
  expected="$work/cleared/$name"
  "$bin" clean "$saved" >"$work/out"
  if ! cmp -s "$work/out" "$expected"; then
    echo "FAIL: $name: the clean form differs from the application's cleared notebook"
    diff "$expected" "$work/out" | head -20
    exit 1
  fi
  "$bin" clean <"$expected" >"$work/again"
  if ! cmp -s "$work/again" "$expected"; then
    echo "FAIL: $name: the application's cleared notebook does not pass through unchanged"
    diff "$expected" "$work/again" | head -20
    exit 1
  fi
  count=$((count + 1))
done
[ "$count" -ge 5 ] || { echo "FAIL: only $count notebooks made"; exit 1; }
echo "$count notebooks: the clean form equals the application's, byte for byte"
