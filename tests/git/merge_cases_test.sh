#!/usr/bin/env bash
# The table of three-way notebook merges (merge_cases.py), each run through the merge driver as
# git runs it, with the real git, in a scratch repository under a scratch home.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import nbformat' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "python3 with nbformat is missing: skipped"; exit 77; }
"$python" "$(dirname "$0")/merge_cases.py" "$work" "$bin"
