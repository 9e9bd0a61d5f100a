#!/usr/bin/env bash
# git-ostrel end to end, with the real git, in one scratch repository under a scratch home (so
# neither the user's nor the system's git configuration takes part).
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"

# A notebook as the application saves it, with outputs and counts.
notebook() {
  cat <<NB
{
 "cells": [
  {
   "cell_type": "code",
   "execution_count": 4,
   "id": "c1",
   "metadata": {},
   "outputs": [
    {
     "name": "stdout",
     "output_type": "stream",
     "text": [
      "${2:-out}\\n"
     ]
    }
   ],
   "source": [
    "print(${1:-1})"
   ]
  },
  {
   "attachments": {
    "a.png": {
     "image/png": "iVBORw0KGgo="
    }
   },
   "cell_type": "markdown",
   "id": "m1",
   "metadata": {},
   "source": [
    "![a](attachment:a.png) ünï"
   ]
  }
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
NB
}

repo="$work/repo"
git init -q "$repo"
cd "$repo"
git commit -q --allow-empty -m start
cp .git/config "$work/config.before"

# ---- command line
expect_status 2 git-ostrel
expect_in "$work/err" "git-ostrel: missing command"
expect_in "$work/err" "usage: git ostrel <command> [<args>]"
expect_status 2 git ostrel frob --x
expect_status 0 git ostrel --version
expect_in "$work/out" "git-ostrel 1.0"
expect_status 0 git ostrel help
expect_in "$work/out" "filter-process"

# ---- install, add, commit: the blob is clean, the work tree keeps its outputs
expect_status 1 git ostrel status
expect_in "$work/out" "not installed"
expect_status 0 git ostrel install
cp .git/config "$work/config.installed"
expect_status 0 git ostrel install
cmp -s .git/config "$work/config.installed" || fail "a second install changed the configuration"
[ "$(grep -cxF '*.ipynb filter=ostrel diff=ostrel merge=ostrel' .git/info/attributes)" = 1 ] ||
  fail "the attribute line is not there exactly once"
expect_status 0 git ostrel status
expect_in "$work/out" "installed"
expect_in "$work/out" "$bin"

notebook 1 >a.ipynb
mkdir -p "sub dir"
name=$'sub dir/we ird "q"\nname.ipynb'
notebook 2 >"$name"
git add -A && git commit -q -m notebooks
git cat-file blob HEAD:a.ipynb >"$work/blob"
git-ostrel clean a.ipynb >"$work/clean"
cmp -s "$work/blob" "$work/clean" || fail "the committed blob is not the clean form"
expect_in "$work/blob" '"outputs": [],'
expect_in "$work/blob" '"execution_count": null,'
expect_in "$work/blob" '"id": "m1",'
expect_in "$work/blob" '"image/png": "iVBORw0KGgo="'
expect_in a.ipynb '"output_type": "stream",'
[ -z "$(git status --porcelain)" ] || fail "a notebook with outputs shows as modified"
# A clean notebook passes through byte for byte.
cp "$work/clean" clean.ipynb
git add clean.ipynb
git cat-file blob :clean.ipynb | cmp -s - clean.ipynb || fail "a clean notebook changed on add"

# ---- git diff: lines to read, and nothing for a change of outputs alone
notebook 1 "other output" >a.ipynb
[ -z "$(git diff -- a.ipynb)" ] || fail "a change of outputs alone shows in git diff"
notebook 3 "other output" >a.ipynb
git diff -- a.ipynb >"$work/diff"
expect_in "$work/diff" '-print(1)'
expect_in "$work/diff" '+print(3)'
notebook 1 >a.ipynb

# ---- a malformed notebook stops git add with the reader's message and position
printf '{\n "cells": [1,,]\n}\n' >bad.ipynb
expect_status 128 git add bad.ipynb
expect_in "$work/err" "git-ostrel: bad.ipynb: expected value at line 2 column 14"
git ls-files --error-unmatch bad.ipynb >/dev/null 2>&1 && fail "the malformed notebook went in"

# ---- check: a folder's notebooks on disk, names of any kind (without the filter: with it, check
# and strip judge the index, as check_strip_test.sh shows)
process=$(git config filter.ostrel.process)
git config --unset filter.ostrel.process
expect_status 1 git ostrel check .
expect_in "$work/out" 'a.ipynb: 1 code cell with outputs, 1 with an execution count'
expect_in "$work/out" '"sub dir/we ird \"q\"\nname.ipynb": 1 code cell with outputs'
grep -q clean.ipynb "$work/out" && fail "check lists a clean notebook"
expect_status 0 git ostrel check clean.ipynb
expect_status 1 git ostrel check bad.ipynb missing.ipynb
expect_in "$work/err" "git-ostrel: bad.ipynb: expected value at line 2 column 14"
expect_in "$work/err" "git-ostrel: missing.ipynb: No such file or directory (os error 2)"

# ---- strip: in place, only when the bytes change, permissions kept, nothing else left behind
chmod 640 a.ipynb
cp bad.ipynb "$work/bad.before"
ls -i clean.ipynb >"$work/inode.before"
expect_status 1 git ostrel strip a.ipynb "$name" clean.ipynb bad.ipynb
expect_in "$work/out" "a.ipynb: stripped"
expect_in "$work/err" "git-ostrel: bad.ipynb: expected value"
cmp -s a.ipynb "$work/clean" || fail "strip did not write the clean form"
[ "$(stat -c %a a.ipynb)" = 640 ] || fail "strip changed the permissions"
cmp -s bad.ipynb "$work/bad.before" || fail "strip touched a notebook it could not read"
ls -i clean.ipynb | cmp -s - "$work/inode.before" || fail "strip rewrote a clean notebook"
expect_status 0 git ostrel strip a.ipynb "$name" clean.ipynb
[ -z "$(find . -name '.*.ipynb.*' -not -path './.git/*')" ] || fail "strip left a temporary file"
expect_status 0 git ostrel check
rm bad.ipynb

# A strip killed at any moment leaves the notebook whole: before or after, never between.
big="$work/big.ipynb"
{ printf '{"cells": [{"cell_type": "code", "execution_count": 1, "outputs": ['
  for i in $(seq 400); do printf '{"output_type": "stream", "name": "stdout", "text": ["%s"]},' "$(head -c 20000 /dev/zero | tr '\0' x)"; done
  printf '1]}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}\n'; } >"$big"
git-ostrel clean "$big" >"$work/big.clean"
for delay in 0.001 0.005 0.01 0.02 0.04 0.08; do
  cp "$big" killed.ipynb
  git-ostrel strip killed.ipynb >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cmp -s killed.ipynb "$big" || cmp -s killed.ipynb "$work/big.clean" ||
    fail "a strip killed after $delay s left a partial notebook"
done
rm -f .killed.ipynb.* killed.ipynb
git config filter.ostrel.process "$process"

# ---- clean and textconv as plain programs
git-ostrel clean <"$name" | cmp -s - "$name" || fail "clean of standard input differs"
expect_status 0 git-ostrel textconv a.ipynb
expect_in "$work/out" "=== code id=c1"
expect_status 1 git-ostrel clean missing.ipynb
expect_in "$work/err" "git-ostrel: missing.ipynb: No such file or directory (os error 2)"

# ---- uninstall restores the configuration exactly
expect_status 0 git ostrel uninstall
cmp -s .git/config "$work/config.before" || fail "uninstall did not restore .git/config"
[ ! -e .git/info/attributes ] || fail "uninstall left the attributes file it made"
expect_status 1 git ostrel status

# A team's .gitattributes keeps its other lines.
printf '*.png binary\n' >.gitattributes
expect_status 0 git ostrel install --attributes .gitattributes
expect_in .gitattributes '*.ipynb filter=ostrel diff=ostrel'
expect_status 0 git ostrel uninstall --attributes .gitattributes
[ "$(cat .gitattributes)" = '*.png binary' ] || fail "uninstall changed the other lines"

# ---- global scope, under the scratch home
expect_status 0 git ostrel install --global
expect_in "$HOME/.gitconfig" "process = $bin filter-process"
expect_in "$XDG_CONFIG_HOME/git/attributes" '*.ipynb filter=ostrel diff=ostrel'
expect_status 0 git ostrel status --global
expect_status 0 git ostrel uninstall --global
[ ! -e "$XDG_CONFIG_HOME/git/attributes" ] || fail "uninstall --global left the attributes"
grep -q ostrel "$HOME/.gitconfig" && fail "uninstall --global left settings"
cd "$work"
expect_status 1 git ostrel install
expect_in "$work/err" "git-ostrel: not in a git repository (use --global or --system)"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
