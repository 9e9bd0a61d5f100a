#!/usr/bin/env bash
# Runs the hooks of .pre-commit-hooks.yaml with pre-commit for real, offline, in a scratch
# repository, with no git-ostrel on the PATH: pre-commit installs the hooks' repository (a copy of
# this source tree) as a Python package in an environment of its own, with no package index, and
# the hooks run the git-ostrel it holds. `pre-commit try-repo` fails on a staged notebook with
# outputs; then each hook runs over all files from a configuration, and a commit goes through the
# configuration that docs/git.md shows. ostrel-check fails on a staged notebook with outputs and
# changes nothing; ostrel-strip fails once, having stripped it, then passes; neither touches a
# clean notebook or a file that is not a notebook, and both fail on a notebook that cannot be
# read. In a repository with the filter installed, ostrel-check passes the notebook that the
# filter staged without outputs.
# The package packs the binaries of BUILD_DIR (OSTREL_WHEEL_FROM_BUILD) rather than building.
# Exits with 77 (skipped) when git-ostrel is not built or pre-commit, git, python3 or cmake is
# missing.
# Usage: precommit_test.sh SOURCE_DIR BUILD_DIR GIT_OSTREL
set -euo pipefail
source=$1 build=$2 built=$3
[ -x "$built" ] || { echo "SKIP: git-ostrel not built"; exit 77; }
for tool in pre-commit git python3 cmake; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Folders of the PATH that hold no git-ostrel: the hooks must bring their own.
path=$(IFS=:; for d in $PATH; do [ -e "$d/git-ostrel" ] || printf '%s:' "$d"; done)
export PATH=${path%:} HOME=$work/home PRE_COMMIT_HOME=$work/cache GIT_CONFIG_NOSYSTEM=1
unset PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL PIP_REQUIRE_VIRTUALENV
export PIP_NO_INDEX=1 PIP_CONFIG_FILE=/dev/null OSTREL_WHEEL_FROM_BUILD=$build
mkdir "$HOME"
git config --global user.name "Hook Test"
git config --global user.email hooks@example.invalid
git config --global init.defaultBranch main
git-ostrel() { "$built" "$@"; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The hooks' repository: this source tree as it is (what git would add), committed (try-repo and
# the configuration take a commit).
git init -q "$work/hooks"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && xargs -0 cp --parents -t "$work/hooks" 2>/dev/null || true)
else
  (cd "$source" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -C "$work/hooks" -xf -
fi
git -C "$work/hooks" add . && git -C "$work/hooks" commit -qm "Hooks"

# A notebook with outputs and a count, a name with a blank, an id and an attachment.
write_notebook() {
  cat >"$1" <<'EOF'
{
 "cells": [
  {"cell_type": "markdown", "id": "m1", "metadata": {}, "attachments": {"a.png": {"image/png": "AA=="}},
   "source": ["# Title"]},
  {"cell_type": "code", "execution_count": 3, "id": "c1", "metadata": {},
   "outputs": [{"name": "stdout", "output_type": "stream", "text": ["OUTPUT\n"]}],
   "source": ["print('x')"]}
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
EOF
}
git init -q "$work/repo" && cd "$work/repo"
write_notebook "with outputs.ipynb"
cp "with outputs.ipynb" "$work/original.ipynb"
git-ostrel clean "$work/original.ipynb" >clean.ipynb
echo 'not a notebook {' >notes.txt
git add .

said() { grep -qF -e "$1" "$work/out"; }
unchanged() { cmp -s clean.ipynb <(git show :clean.ipynb) && cmp -s notes.txt <(git show :notes.txt); }

# `pre-commit try-repo`, as a user trying the hooks does (it installs them afresh each time):
# ostrel-check fails on the staged notebook with outputs. A failure to install is shown whole.
if pre-commit try-repo "$work/hooks" ostrel-check --all-files >"$work/out" 2>&1; then
  fail "ostrel-check passed a notebook with outputs"
fi
said "with outputs.ipynb" || { cat "$work/out"; echo "FAIL: try-repo did not name the notebook"; exit 1; }
said "clean.ipynb" && fail "ostrel-check named the clean notebook"
said "notes.txt" && fail "ostrel-check looked at a file that is not a notebook"
cmp -s "with outputs.ipynb" "$work/original.ipynb" || fail "ostrel-check changed a notebook"

# hook ID: runs one hook over all files, from a configuration naming the hooks' repository (its
# environment installed once); the output goes to $work/out.
cat >"$work/config.yaml" <<EOF
repos:
  - repo: $work/hooks
    rev: $(git -C "$work/hooks" rev-parse HEAD)
    hooks:
      - id: ostrel-strip
      - id: ostrel-check
EOF
hook() { pre-commit run -c "$work/config.yaml" "$1" --all-files >"$work/out" 2>&1; }

if hook ostrel-strip; then fail "ostrel-strip passed a notebook with outputs"; fi
said "files were modified by this hook" || fail "ostrel-strip did not say it changed files"
cmp -s "with outputs.ipynb" <(git-ostrel clean "$work/original.ipynb") ||
  fail "ostrel-strip did not leave the clean form"
python3 - "with outputs.ipynb" <<'EOF' || fail "ostrel-strip lost the ids or the attachment"
import json, sys
cells = json.load(open(sys.argv[1]))["cells"]
sys.exit(0 if [c["id"] for c in cells] == ["m1", "c1"] and "attachments" in cells[0] else 1)
EOF
unchanged || fail "ostrel-strip changed the clean notebook or the file that is not a notebook"

hook ostrel-strip || fail "ostrel-strip failed on stripped notebooks: $(cat "$work/out")"
# ostrel-check checks what is staged: the stripped notebook counts once it is added.
if hook ostrel-check; then fail "ostrel-check passed a staged notebook with outputs"; fi
git add "with outputs.ipynb"
hook ostrel-check || fail "ostrel-check failed on stripped notebooks: $(cat "$work/out")"

printf '{"cells": [' >broken.ipynb
git add broken.ipynb
for id in ostrel-check ostrel-strip; do
  if hook "$id"; then fail "$id passed a notebook that cannot be read"; fi
  said "broken.ipynb" || fail "$id did not name the notebook that cannot be read"
  [ "$(cat broken.ipynb)" = '{"cells": [' ] || fail "$id changed the notebook that cannot be read"
done
git rm -qf broken.ipynb

# The configuration of docs/git.md, installed as the repository's pre-commit hook: a commit of a
# notebook with outputs stops with the notebook stripped; added again, it goes in.
git add . && git commit -qm "Notebooks without outputs" --no-verify
cp "$work/config.yaml" .pre-commit-config.yaml
git add .pre-commit-config.yaml
pre-commit install >/dev/null
write_notebook second.ipynb
git add second.ipynb
if git commit -qm "A notebook with outputs" >"$work/out" 2>&1; then
  fail "the commit went in with outputs"
fi
said "second.ipynb" || fail "the stopped commit did not name the notebook"
git add second.ipynb
git commit -qm "A notebook without outputs" >"$work/out" 2>&1 ||
  fail "the commit of a stripped notebook stopped: $(cat "$work/out")"
cmp -s <(git show HEAD:second.ipynb) <(git-ostrel clean "$work/original.ipynb") ||
  fail "the committed notebook is not the clean form"

# A repository with the filter installed (by the git-ostrel that pre-commit installed): the
# filter stages the notebook without outputs, which ostrel-check then passes, and the file keeps
# its outputs.
installed=$(ls "$PRE_COMMIT_HOME"/repo*/py_env-*/bin/git-ostrel | head -n 1)
git init -q "$work/filtered" && cd "$work/filtered"
"$installed" install >/dev/null
write_notebook nb.ipynb
PATH=$(dirname "$installed"):$PATH git add nb.ipynb
PATH=$(dirname "$installed"):$PATH hook ostrel-check ||
  fail "ostrel-check failed a notebook the filter staged: $(cat "$work/out")"
grep -q OUTPUT nb.ipynb || fail "the notebook in the work tree lost its outputs"

[ "$failures" -eq 0 ] || exit 1
echo "pre-commit: ostrel-check and ostrel-strip behave as hooks"
