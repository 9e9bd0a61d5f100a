#!/usr/bin/env bash
# The table of three-way notebook merges (merge_cases.py), each run through the merge driver as
# git runs it, with the real git, in a scratch repository under a scratch home.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
python=$(python_with_nbformat)
[ -n "$python" ] || { echo "python3 with nbformat is missing: skipped"; exit 77; }
"$python" "$(dirname "$0")/merge_cases.py" "$work" "$bin"
