#!/usr/bin/env bash
# git from any PATH: install records the git-ostrel that ran it (a link as it is, quoted for the
# shell), so git finds it with a PATH that lacks it, as an IDE's may; status checks that the
# recorded program runs; a bad ostrel.* value gets git-ostrel's own warning and its default,
# never git's fatal error. One scratch home, as in e2e_test.sh.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
git config --global init.defaultBranch main
run() { "$@" >"$work/out" 2>&1 || fail "$* ended with $?: $(head -c 600 "$work/out")"; }
outputs() { grep -c '"output_type"' "$1" || true; }
notebook() {
  python3 - "$@" <<'PY'
import json, sys
cells = [{"cell_type": "code", "execution_count": 1, "id": "c1", "metadata": {},
          "outputs": [{"name": "stdout", "output_type": "stream", "text": [sys.argv[2] + "\n"]}],
          "source": ["print(%r)" % sys.argv[2]]}]
nb = {"cells": cells, "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
open(sys.argv[1], "w").write(json.dumps(nb, indent=1, sort_keys=True) + "\n")
PY
}
# A PATH with git and the shell's tools, without git-ostrel.
bare="$work/bare-path"
mkdir -p "$bare"
for tool in git sh python3 cat; do ln -s "$(command -v $tool)" "$bare/$tool"; done

# ---- install through a link in a folder whose name needs quoting, then git without it
tools="$work/it's \$HOME & \`tools\`"
mkdir -p "$tools" && ln -s "$bin" "$tools/git-ostrel"
cd "$work" && git init -q repo && cd repo
PATH="$tools:$bare" run git ostrel install
[ "$(git config filter.ostrel.process)" = "'$work/it'\\''s \$HOME & \`tools\`/git-ostrel' filter-process" ] ||
  fail "the recorded command: $(git config filter.ostrel.process)"
notebook a.ipynb one && notebook b.ipynb two
PATH="$bare" run git add -A
PATH="$bare" run git commit -qm notebooks
[ "$(git show HEAD:a.ipynb | grep -c output_type)" = 0 ] || fail "git without git-ostrel on the PATH committed outputs"
PATH="$bare" run git checkout -qb other
notebook a.ipynb three
PATH="$bare" run git commit -qam three
PATH="$bare" run git checkout -q main
[ "$(outputs a.ipynb)" = 1 ] && grep -q one a.ipynb || fail "checkout without git-ostrel on the PATH: $(cat a.ipynb)"
[ -z "$(PATH="$bare" git status --porcelain)" ] || fail "status: $(PATH="$bare" git status --porcelain)"
PATH="$bare" expect_status 0 "$tools/git-ostrel" status
expect_in "$work/out" "program                    $tools/git-ostrel"
expect_in "$work/out" "installed"

# ---- an upgrade in place (the link now names another copy) keeps working; a program gone fails status
cp "$bin" "$work/git-ostrel-new" && ln -sfn "$work/git-ostrel-new" "$tools/git-ostrel"
touch a.ipynb && [ -z "$(PATH="$bare" git status --porcelain)" ] || fail "status after the upgrade"
rm "$tools/git-ostrel"
expect_status 1 git ostrel status
expect_in "$work/out" "(does not run)"
expect_in "$work/out" "not installed: missing a git-ostrel that runs at $tools/git-ostrel"
run git ostrel install  # from the scratch PATH: records the built program
expect_status 0 git ostrel status
run git ostrel uninstall
[ -z "$(git config --get-regexp '^(filter|diff|merge)\.ostrel\.' || true)" ] ||
  fail "uninstall left: $(git config --get-regexp '^(filter|diff|merge)\.ostrel\.')"
run git ostrel install

# ---- bad ostrel.* values: git-ostrel's warning naming key and value, the default used
git config ostrel.storeSize 5x
git config ostrel.restore maybe
notebook a.ipynb four
expect_status 0 git add a.ipynb
expect_not_in "$work/err" "fatal"
expect_in "$work/err" 'git-ostrel: warning: ostrel.storeSize: `5x` is not a size (a number of bytes, with k, m or g); the default, 256m, is used'
expect_in "$work/err" 'git-ostrel: warning: ostrel.restore: `maybe` is not a boolean (true or false); the default, true, is used'
[ "$(grep -c storeSize "$work/err")" = 1 ] || fail "the warning is not said once: $(cat "$work/err")"
run git commit -qm four
rm a.ipynb && expect_status 0 git checkout -- a.ipynb
grep -q four a.ipynb || fail "with bad values, the store (at its default) did not give the outputs back"
git config --unset ostrel.storeSize && git config --unset ostrel.restore

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "install: all passed"
