#!/usr/bin/env bash
# Adopting git-ostrel in a repository with history: the commits made before it, whose notebooks
# hold their outputs, check out, show as unmodified until a cell really changes, and can be left
# again (checkout of old tags, bisect across the adoption, worktrees). One scratch home, as in
# e2e_test.sh.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
git config --global init.defaultBranch main
git config --global advice.detachedHead false
run() { "$@" >"$work/out" 2>&1 || fail "$* ended with $?: $(head -c 600 "$work/out")"; }
unmodified() { [ -z "$(git status --porcelain)" ] || fail "$1: $(git status --porcelain | head -5)"; }

# notebook FILE SOURCE...: a notebook as the application saves it, each source a code cell with
# an output, a count and volatile metadata.
notebook() {
  python3 - "$@" <<'PY'
import json, sys
cells = [{"cell_type": "code", "execution_count": n, "id": "c%d" % n,
          "metadata": {"ExecuteTime": {"end_time": "2026-01-01T10:00:0%d" % n}},
          "outputs": [{"name": "stdout", "output_type": "stream", "text": ["out %d\n" % n]}],
          "source": [s]} for n, s in enumerate(sys.argv[2:], 1)]
nb = {"cells": cells, "metadata": {"kernelspec": {"name": "python3"}}, "nbformat": 4,
      "nbformat_minor": 5}
open(sys.argv[1], "w").write(json.dumps(nb, indent=1, sort_keys=True, ensure_ascii=False) + "\n")
PY
}

# ---- history before adoption: notebooks committed with their outputs; n1 gets a bug at v3
cd "$work" && git init -q repo && cd repo
for v in 1 2 3 4; do
  bug=fine && [ $v -ge 3 ] && bug=bug
  for n in 1 2 3; do notebook "n$n.ipynb" "x = $n" "print('$bug', $v)" "y = $n * $v"; done
  echo "v$v" >readme.txt
  run git add -A && run git commit -qm "v$v" && run git tag "v$v"
done
run git ostrel install --renormalize
run git commit -qm "notebooks without outputs"
notebook n2.ipynb "x = 2" "print('fine', 5)" "y = 10"
run git commit -qam "after adoption"
unmodified "after adoption"

# ---- checkout of a commit from before adoption, its files touched, then back
run git checkout -q HEAD~2
[ "$(git rev-parse HEAD)" = "$(git rev-parse v4)" ] || fail "HEAD~2 is not v4"
touch -d '+2 seconds' ./*.ipynb  # git must compare their content
unmodified "checkout of a commit made with outputs"
git diff --quiet || fail "git diff after checkout of v4: $(git diff --stat)"
# Outputs run again are not an edit (git sees the new size: refresh tells it so); a changed
# source is.
sed -i 's/out 2/out 2, again/' n1.ipynb
run git ostrel refresh
unmodified "outputs changed, then refresh"
sed -i 's/"y = 3 \* 4"/"y = 3 * 40"/' n3.ipynb
[ "$(git status --porcelain)" = " M n3.ipynb" ] || fail "a real edit: $(git status --porcelain)"
run git checkout -- n3.ipynb
run git switch -q main
unmodified "back on main"
run git checkout -q v1 && touch -d '+2 seconds' ./*.ipynb && unmodified "the tag v1"
run git checkout -q v2 && unmodified "the tag v2"
run git checkout -q main && touch -d '+4 seconds' ./*.ipynb && unmodified "main after the tags"

# ---- the record never gives an old blob to a file that smudge did not write from it
git show v4:n1.ipynb >n1.ipynb
run git add n1.ipynb
git cat-file blob :n1.ipynb | cmp -s - <(git-ostrel clean n1.ipynb) ||
  fail "a notebook of v4 copied onto main was not staged in its clean form"
run git reset -q --hard

# ---- bisect across the adoption: the first commit with the bug, found by git bisect run
cat >"$work/has-bug" <<'SH'
#!/bin/sh
! grep -q "'bug'" n1.ipynb
SH
chmod +x "$work/has-bug"
run git bisect start main v1
run git bisect run "$work/has-bug"
grep -q "$(git rev-parse v3) is the first bad commit" "$work/out" ||
  fail "bisect did not find v3: $(head -c 600 "$work/out")"
run git bisect reset
unmodified "after bisect"

# ---- a second work tree on an old commit has a record of its own
run git worktree add -q "$work/old" v3
(cd "$work/old" && touch -d '+2 seconds' ./*.ipynb && unmodified "a worktree on v3")
touch -d '+6 seconds' ./*.ipynb && unmodified "main beside a worktree on v3"
run git worktree remove "$work/old"

# ---- on a commit made with outputs, check names the fix that works there, and it works
run git checkout -q v4
expect_status 1 git ostrel check
expect_in "$work/err" '`git ostrel install --renormalize` stages its clean form'
run git ostrel install --renormalize
for n in 1 2 3; do
  git cat-file blob ":n$n.ipynb" | cmp -s - <(git-ostrel clean "n$n.ipynb") ||
    fail "install --renormalize on v4 did not stage the clean form of n$n.ipynb"
done
touch -d '+7 seconds' ./*.ipynb
git diff --quiet || fail "the work tree differs from the clean forms staged: $(git diff --stat)"
run git reset -q --hard && run git checkout -q main

# ---- a damaged record costs nothing but the shortcut
run git checkout -q v4
head -c 100 /dev/urandom >"$(git rev-parse --git-dir)/ostrel/smudged"
touch -d '+8 seconds' ./*.ipynb
git status --porcelain >/dev/null || fail "git status with a damaged record"
run git checkout -qf main && unmodified "main after a damaged record"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "adoption: all passed"
