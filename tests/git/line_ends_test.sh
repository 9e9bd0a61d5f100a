#!/usr/bin/env bash
# Line ends with the real git: when git writes notebooks with CR LF (core.autocrlf=true, as on
# Windows, or the eol=crlf attribute), a notebook whose outputs come back from the store keeps
# the CR LF that git chose, and shows as unmodified.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
git config --global init.defaultBranch main
git config --global advice.detachedHead false
run() { "$@" >"$work/out" 2>&1 || fail "$* ended with $?: $(head -c 600 "$work/out")"; }

# notebook FILE OUTPUT: a notebook as the application saves it, one code cell with an output.
notebook() {
  python3 - "$@" <<'PY'
import json, sys
cell = {"cell_type": "code", "execution_count": 1, "id": "c1", "metadata": {},
        "outputs": [{"name": "stdout", "output_type": "stream", "text": [sys.argv[2] + "\n"]}],
        "source": ["print('ünï')\n", "x = 1"]}
nb = {"cells": [cell, {"cell_type": "markdown", "id": "m1", "metadata": {}, "source": ["# T"]}],
      "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
open(sys.argv[1], "w", newline="").write(json.dumps(nb, indent=1, sort_keys=True,
                                                    ensure_ascii=False) + "\n")
PY
}
# expect_crlf FILE WHAT: FILE is the LF notebook $work/lf.ipynb with every line ending in CR LF.
expect_crlf() {
  sed 's/$/\r/' "$work/lf.ipynb" | cmp -s - "$1" ||
    fail "$2: $1 is not the notebook with CR LF: $(od -c "$1" | head -3)"
}

for way in core.autocrlf eol-attribute; do
  cd "$work" && rm -rf repo && git init -q repo && cd repo
  run git ostrel install
  case $way in
    core.autocrlf) git config core.autocrlf true ;;
    eol-attribute) echo '*.ipynb text eol=crlf' >>.gitattributes ;;
  esac
  notebook "$work/lf.ipynb" "an output"
  cp "$work/lf.ipynb" a.ipynb
  run git add -A
  run git commit -qm notebook
  git cat-file blob HEAD:a.ipynb | grep -q $'\r' && fail "$way: the blob holds CR"

  rm a.ipynb
  run git checkout -- a.ipynb
  expect_crlf a.ipynb "$way, rm and checkout"
  [ -z "$(git status --porcelain)" ] || fail "$way: after checkout: $(git status --porcelain)"

  run git switch -qc other
  run git rm -q a.ipynb
  run git commit -qm gone
  run git switch -q main
  expect_crlf a.ipynb "$way, switch away and back"
  [ -z "$(git status --porcelain)" ] || fail "$way: after switch: $(git status --porcelain)"
done

[ "$failures" -eq 0 ] || exit 1
echo "git-ostrel line ends: all passed"
