#!/usr/bin/env bash
# The merge driver with the real git: merge, rebase, cherry-pick and stash pop in a scratch
# repository under a scratch home. Every merged notebook, in the work tree and in the index, must
# pass the application's validation (python3 with nbformat) and read back with git-ostrel.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
python=$(python_with_nbformat)
[ -n "$python" ] || { echo "python3 with nbformat is missing: skipped"; exit 77; }

# nb [--no-ids] [--meta JSON] CELL...: a notebook with outputs and counts, as the application
# saves it. A CELL is ID=SOURCE, `/` ending a line.
cat >"$work/nb.py" <<'PY'
import json, sys
args = sys.argv[1:]
ids, meta = True, {"kernelspec": {"name": "python3", "display_name": "Python 3"}}
if args[:1] == ["--no-ids"]:
    ids, args = False, args[1:]
if args[:1] == ["--meta"]:
    meta.update(json.loads(args[1]))
    args = args[2:]
cells = []
for n, layout in enumerate(args):
    cid, source = layout.split("=", 1)
    cell = {"cell_type": "code", "execution_count": n + 1, "metadata": {},
            "outputs": [{"name": "stdout", "output_type": "stream", "text": ["out %d\n" % n]}],
            "source": source.replace("/", "\n").splitlines(True)}
    if ids:
        cell["id"] = cid
    cells.append(cell)
nb = {"cells": cells, "metadata": meta, "nbformat": 4, "nbformat_minor": 5 if ids else 4}
sys.stdout.write(json.dumps(nb, indent=1, sort_keys=True, ensure_ascii=False) + "\n")
PY
nb() { "$python" "$work/nb.py" "$@"; }
# sources FILE: the cells' sources, one cell a line, `/` for a line feed.
sources() {
  "$python" -c 'import json,sys
for c in json.load(open(sys.argv[1]))["cells"]: print("".join(c["source"]).replace("\n","/"))' "$1"
}
# valid FILE WHAT: the application's validation and our reader both take it.
valid() {
  "$python" -c 'import nbformat,sys
nbformat.validate(nbformat.read(sys.argv[1], as_version=nbformat.NO_CONVERT))' "$1" 2>"$work/err" ||
    fail "$2 is not a valid notebook: $(tail -1 "$work/err")"
  git-ostrel clean "$1" >/dev/null 2>&1 || fail "$2 does not read back"
}
# merged WHAT: the work tree's a.ipynb and the index's are valid notebooks.
merged() {
  valid a.ipynb "$1 (work tree)"
  git show :a.ipynb >"$work/index.ipynb" 2>/dev/null && valid "$work/index.ipynb" "$1 (index)"
}
expect_sources() {
  local got
  got=$(sources a.ipynb)
  [ "$got" = "$2" ] || fail "$1: the cells are"$'\n'"$got"$'\n'"not"$'\n'"$2"
}
# scenario NAME BASE OURS THEIRS: commits BASE, then OURS on main and THEIRS on a branch
# (each a quoted argument list for nb), and merges the branch into main.
scenario() {
  local name=$1
  git checkout -q --orphan "base-$name"
  git rm -rfq . >/dev/null 2>&1 || true
  eval "nb $2" >a.ipynb && git add a.ipynb && git commit -qm "base $name"
  git checkout -qb "theirs-$name"
  eval "nb $4" >a.ipynb && git commit -qam "theirs $name"
  git checkout -qb "ours-$name" "base-$name"
  eval "nb $3" >a.ipynb && git commit -qam "ours $name"
  merge_status=0
  git merge -q --no-edit "theirs-$name" >"$work/out" 2>&1 || merge_status=$?
}
clean_merge() {
  [ "$merge_status" = 0 ] || fail "$1: the merge stopped: $(cat "$work/out")"
  merged "$1"
}

cd "$work"
git init -q repo
cd repo
git commit -q --allow-empty -m root
git ostrel install >/dev/null

# ---- merges that are clean and keep both sides' work
scenario cells "a=x b=y" "a=x1 b=y" "a=x b=y1"
clean_merge "edits of different cells"
expect_sources "edits of different cells" $'x1\ny1'
git cat-file -p HEAD:a.ipynb | grep -q '"output_type"' && fail "the merge commit holds outputs"

scenario append "a=x" "a=x b=ours" "a=x c=theirs"
clean_merge "cells appended on both sides"
expect_sources "cells appended on both sides" $'x\nours\ntheirs'

scenario delete "a=x b=y c=z" "a=x c=z" "a=x b=y c=z1"
clean_merge "a cell deleted, another edited"
expect_sources "a cell deleted, another edited" $'x\nz1'

scenario lines "a=1/2/3" "a=1o/2/3" "a=1/2/3t"
clean_merge "two lines of one cell"
expect_sources "two lines of one cell" '1o/2/3t'

scenario meta "--meta '{\"a\":1}' a=x" "--meta '{\"a\":1,\"o\":2}' a=x" \
  "--meta '{\"a\":1,\"t\":3}' a=x"
clean_merge "different metadata keys"
"$python" -c 'import json; m = json.load(open("a.ipynb"))["metadata"]
assert (m["o"], m["t"]) == (2, 3), m' || fail "different metadata keys: not both kept"

scenario noids "--no-ids a=x b=y c=z" "--no-ids a=x1 b=y c=z n=new" "--no-ids a=x b=y c=z1"
clean_merge "a notebook without ids"
expect_sources "a notebook without ids" $'x1\ny\nz1\nnew'

# ---- two edits of one line: a conflict inside the cell, and still a notebook
scenario line "a=1/2/3 b=y" "a=1/2o/3 b=y" "a=1/2t/3 b=y"
[ "$merge_status" != 0 ] || fail "two edits of one line merged cleanly"
git ls-files -u -- a.ipynb | grep -q . || fail "the conflicted notebook is not listed as unmerged"
valid a.ipynb "the conflicted notebook"
expect_sources "two edits of one line" $'1/<<<<<<< ours/2o/=======/2t/>>>>>>> theirs/3\ny'
git diff >"$work/diff" 2>&1 || fail "git diff fails on the conflicted notebook: $(cat "$work/diff")"
grep -qF '<<<<<<< ours' "$work/diff" || fail "git diff does not show the markers"
# The cell's lines merge as git merge-file merges the same lines.
printf '1\n2\n3' >"$work/b" && printf '1\n2o\n3' >"$work/o" && printf '1\n2t\n3' >"$work/t"
want=$(git merge-file -p -L ours -L base -L theirs "$work/o" "$work/b" "$work/t" | tr '\n' '/' ||
  true)
[ "$(sources a.ipynb | sed -n 1p)" = "${want%/}" ] || fail "the cell's lines differ from git merge-file"
git add a.ipynb && git commit -qm "resolved later" || fail "the conflicted notebook cannot be added"
merged "the committed conflict"

# A cell deleted on one side and edited on the other: kept, marked.
scenario keep "a=x b=y" "a=x" "a=x b=y1"
[ "$merge_status" != 0 ] || fail "delete against edit merged cleanly"
valid a.ipynb "delete against edit"
expect_sources "delete against edit" $'x\n<<<<<<< deleted in ours, changed in theirs/y1'
git merge --abort

# ---- rebase of a branch that inserted cells, over a main that inserted and edited cells
scenario rebase "a=x b=y" "a=x0 n=main b=y" "a=x b=y t=side"
git reset -q --hard "ours-rebase"
git checkout -q "theirs-rebase"
nb a=x s=second b=y t=side >a.ipynb && git commit -qam "second insert"
git rebase -q "ours-rebase" >"$work/out" 2>&1 || fail "the rebase stopped: $(cat "$work/out")"
merged "the rebase"
expect_sources "the rebase" $'x0\nmain\nsecond\ny\nside'

# ---- cherry-pick and stash pop
git checkout -q "base-cells"
git checkout -qb pick
nb a=x b=y c=picked >a.ipynb && git commit -qam pick
git checkout -q "ours-cells"
git cherry-pick pick >"$work/out" 2>&1 || fail "the cherry-pick stopped: $(cat "$work/out")"
merged "the cherry-pick"
expect_sources "the cherry-pick" $'x1\ny1\npicked'
nb a=x1 b=y1 c=picked d=stashed >a.ipynb
git stash -q
nb top=top a=x1 b=y1 c=picked >a.ipynb
git commit -qam top
git stash pop >"$work/out" 2>&1 || fail "stash pop stopped: $(cat "$work/out")"
valid a.ipynb "the stash pop"
expect_sources "the stash pop" $'top\nx1\ny1\npicked\nstashed'
git reset -q --hard

# ---- what is not a notebook goes to git's own line merge
echo '*.txt merge=ostrel' >>.git/info/attributes
git checkout -q --orphan text
git rm -rfq . >/dev/null 2>&1 || true
printf 'one\ntwo\n' >b.txt && git add b.txt && git commit -qm text
git checkout -qb text-side
printf 'one\ntwo theirs\n' >b.txt && git commit -qam side
git checkout -q text
printf 'one\ntwo ours\n' >b.txt && git commit -qam ours
git merge -q text-side >/dev/null 2>&1 && fail "a text conflict merged cleanly"
want=$'one\n<<<<<<< ours\ntwo ours\n=======\ntwo theirs\n>>>>>>> theirs'
[ "$(cat b.txt)" = "$want" ] || fail "not a notebook: not git's line merge: $(cat b.txt)"
git merge --abort

# ---- an install from before the merge driver: recognised, upgraded, removed
git ostrel uninstall >/dev/null
echo '*.ipynb filter=ostrel diff=ostrel' >.git/info/attributes
git config filter.ostrel.process 'git-ostrel filter-process'
git ostrel status >"$work/out" && fail "status takes the older line for a full install"
grep -qF 'without the merge driver' "$work/out" || fail "status does not name the older line"
git ostrel install >/dev/null
[ "$(cat .git/info/attributes)" = '*.ipynb filter=ostrel diff=ostrel merge=ostrel' ] ||
  fail "install did not upgrade the older line: $(cat .git/info/attributes)"
echo '*.ipynb filter=ostrel diff=ostrel' >.git/info/attributes
git ostrel uninstall >/dev/null
[ ! -e .git/info/attributes ] || fail "uninstall left the older line"
git config --get-regexp '^merge\.ostrel' && fail "uninstall left the merge driver"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
