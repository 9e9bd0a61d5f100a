#!/usr/bin/env bash
# git-ostrel through a day of git, with the real git in scratch repositories under a scratch home:
# a team's history committed without the filter, then install and --renormalize; check of a
# commit, the index and folders; refresh after an outputs-only edit; git diff and git log -p over
# notebooks that cannot be read; a merge of a branch from before the filter.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
git config --global init.defaultBranch main

# notebook SOURCE OUTPUT: a notebook as the application saves it, with one code cell that has
# an output and a count, and a markdown cell.
notebook() {
  cat <<NB
{
 "cells": [
  {
   "cell_type": "code",
   "execution_count": 7,
   "id": "c1",
   "metadata": {},
   "outputs": [
    {
     "name": "stdout",
     "output_type": "stream",
     "text": [
      "$2\\n"
     ]
    }
   ],
   "source": [
    "$1"
   ]
  },
  {
   "cell_type": "markdown",
   "id": "m1",
   "metadata": {},
   "source": [
    "# Notes"
   ]
  }
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
NB
}

# ---- a team's repository, committed by someone without the filter, attributes committed
git init -q "$work/team"
cd "$work/team"
echo '*.ipynb filter=ostrel diff=ostrel' >.gitattributes
echo '.ipynb_checkpoints/' >.gitignore
mkdir -p "lessons/week 1/.ipynb_checkpoints"
notebook 'print(1)' one >a.ipynb
notebook 'print(2)' two >"lessons/week 1/b.ipynb"
notebook 'print(2)' two >"lessons/week 1/.ipynb_checkpoints/b-checkpoint.ipynb"
for i in $(seq 40); do notebook "print($i)" "$i" >"lessons/n$i.ipynb"; done
echo 'not a notebook' >lessons/notes.txt
git add -A && git commit -q -m "Notebooks with outputs"
git clone -q "$work/team" "$work/mate"  # a teammate's clone, without the filter

# status in a clone whose attributes ask for the filter that git does not have
expect_status 1 git ostrel status
expect_in "$work/out" "git has no such filter configured"
expect_in "$work/out" "git ostrel install"

# check --rev HEAD flags the commit made without the filter; --rev takes only commits
expect_status 1 git ostrel check --rev HEAD
expect_in "$work/out" "a.ipynb: 1 code cell with outputs, 1 with an execution count"
expect_in "$work/out" "lessons/week 1/b.ipynb: 1 code cell with outputs"
expect_status 1 git ostrel check --rev no-such-branch
expect_in "$work/err" "not a commit or tree: no-such-branch"
(cd lessons && git ostrel check --rev HEAD -- "week 1" >"$work/out") && fail "check of a folder of HEAD passed"
[ "$(cat "$work/out")" = "week 1/b.ipynb: 1 code cell with outputs, 1 with an execution count" ] ||
  fail "check --rev of a folder from a subfolder: $(cat "$work/out")"

# check DIR walks the folder on disk, leaving out the checkpoints and other files
expect_status 1 git ostrel check lessons
expect_in "$work/out" "lessons/week 1/b.ipynb: 1 code cell"
expect_in "$work/out" "lessons/n40.ipynb: 1 code cell"
expect_not_in "$work/out" "checkpoint"
expect_not_in "$work/out" "notes.txt"
[ ! -s "$work/err" ] || fail "check of a folder wrote: $(cat "$work/err")"

# a closed pipe ends check quietly, as git's own commands end: standard output is a pipe whose
# reader is gone before anything is written (not under the Windows runner, whose commands hand
# on their output once they have ended)
closed_pipe() {
  python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
ran = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)
sys.stdout.write("%d %s" % (ran.returncode, ran.stderr.decode()))' "$@"
}
if command -v python3 >/dev/null && [ -z "${OSTREL_TEST_WINDOWS_RUNNER:-}" ]; then
  for options in "lessons" "--rev HEAD"; do
    # shellcheck disable=SC2086
    said=$(closed_pipe git-ostrel check $options)
    [ "$said" = "141 " ] || fail "check $options into a closed pipe: $said"
  done
fi

# ---- install in a repository whose history holds outputs: it says so, and --renormalize fixes it
expect_status 0 git ostrel install
expect_in "$work/out" "42 notebooks of HEAD are not in the clean form"
expect_in "$work/out" "git ostrel install --renormalize"
[ "$(git config diff.ostrel.cachetextconv)" = true ] || fail "install did not set cachetextconv"
expect_status 1 git ostrel check --cached
cp a.ipynb "$work/a.with-outputs"
expect_status 0 git ostrel install --renormalize
expect_in "$work/out" "staged the clean form of 42 notebooks"
expect_status 0 git ostrel check --cached
cmp -s a.ipynb "$work/a.with-outputs" || fail "--renormalize changed the work tree"
[ -z "$(git status --porcelain | grep -v '^M  ')" ] ||
  fail "after --renormalize: $(git status --porcelain | grep -v '^M  ' | head -3)"
git commit -q -m "Strip notebook outputs"
expect_status 0 git ostrel check --rev HEAD
[ -z "$(git status --porcelain)" ] || fail "after the commit: $(git status --porcelain | head -3)"
# check, with the filter set up, reads the index, for named paths too: the files on disk keep
# their outputs.
expect_status 0 git ostrel check
expect_status 0 git ostrel check a.ipynb .

# ---- refresh: an outputs-only edit that changes the size shows as modified until refreshed
blob=$(git rev-parse :a.ipynb)
notebook 'print(1)' 'one, and then a longer output' >a.ipynb
notebook 'print(99)' two >"lessons/week 1/b.ipynb"
[ -z "$(git diff -- a.ipynb)" ] || fail "an outputs-only edit shows in git diff"
git status --porcelain >"$work/status"
expect_in "$work/status" " M a.ipynb"
expect_status 0 git ostrel status
expect_in "$work/out" "1 notebook shows as modified"
expect_in "$work/out" "git ostrel refresh"
expect_status 0 git ostrel check
expect_in "$work/err" "1 notebook shows as modified"
expect_status 0 git ostrel refresh
[ "$(cat "$work/out")" = "refreshed: a.ipynb" ] || fail "refresh said: $(cat "$work/out")"
[ "$(git rev-parse :a.ipynb)" = "$blob" ] || fail "refresh changed the blob in the index"
[ "$(git status --porcelain)" = " M \"lessons/week 1/b.ipynb\"" ] ||
  fail "after refresh: $(git status --porcelain)"
git diff -- "lessons/week 1/b.ipynb" >"$work/diff"
expect_in "$work/diff" "+print(99)"
git checkout -q -- "lessons/week 1/b.ipynb"
expect_status 0 git ostrel refresh
[ ! -s "$work/out" ] || fail "refresh with nothing to do said: $(cat "$work/out")"

# ---- a merge of a teammate's branch from before the filter: only the sources can conflict
notebook 'print(1)' 'another output' >"$work/mate/a.ipynb"
notebook 'print(3, \"old\")' three >"$work/mate/lessons/n3.ipynb"
git -C "$work/mate" commit -q -am "Old work"
git fetch -q "$work/mate" main
expect_status 0 git merge -q --no-edit FETCH_HEAD
expect_status 0 git ostrel check --rev HEAD
git show HEAD:lessons/n3.ipynb | grep -qF 'print(3, \"old\")' || fail "the merge lost the old source"

# textconv shows a source line that holds quotes exactly as it is
git log -p --format= -- lessons/n3.ipynb >"$work/log"
expect_in "$work/log" '+print(3, "old")'

# ---- git diff goes on over a merge conflict in a notebook
git checkout -q -b side
notebook 'print(5, \"side\")' five >lessons/n5.ipynb
git commit -q -am "Side"
git checkout -q main
notebook 'print(5, \"main\")' five >lessons/n5.ipynb
git commit -q -am "Main"
git merge -q side >/dev/null 2>&1 && fail "the conflicting merge went through"
expect_status 0 git diff
expect_in "$work/out" '<<<<<<< ours'
expect_in "$work/out" 'print(5, "side")'
expect_status 1 git ostrel check --cached lessons/n5.ipynb
expect_in "$work/err" "lessons/n5.ipynb: unmerged in the index"
git merge --abort
# A notebook that git's own line merge left with markers in its JSON: the filter refuses it and
# says why.
printf '{\n<<<<<<< HEAD\n "cells": [],\n=======\n "cells": [1],\n>>>>>>> other\n}\n' >lessons/n5.ipynb
expect_status 128 git add lessons/n5.ipynb
expect_in "$work/err" "lessons/n5.ipynb: "
expect_in "$work/err" "at line 2 column 1"
expect_in "$work/err" "conflict markers"
git checkout -q -- lessons/n5.ipynb

# ---- git log -p and git diff between commits go on over notebooks that cannot be read
printf '<<<<<<< HEAD\n{"cells": []}\n=======\n{"cells": [1]}\n>>>>>>> other\n' >conflict.ipynb
printf '{"cells": [' >broken.ipynb
for f in conflict.ipynb broken.ipynb; do
  object=$(git hash-object -w --no-filters "$f")
  git update-index --add --cacheinfo "100644,$object,$f"
done
# (Set aside while committing: a required filter that fails stops the refresh of git commit.)
mv conflict.ipynb broken.ipynb "$work"
git commit -q -m "Notebooks that cannot be read"
expect_status 0 git diff HEAD~1 HEAD
expect_in "$work/out" "+<<<<<<< HEAD"
expect_status 0 git log -p -2
expect_in "$work/out" '+{"cells": ['
expect_in "$work/out" "+>>>>>>> other"
expect_status 0 git-ostrel textconv "$work/conflict.ipynb"
cmp -s "$work/out" "$work/conflict.ipynb" || fail "textconv of a notebook that cannot be read changed it"

[ "$failures" -eq 0 ] || exit 1
echo "git-ostrel through a day of git: all passed"
