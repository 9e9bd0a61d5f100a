#!/usr/bin/env bash
# check and strip in a repository with the filter, and in CI: check with paths judges their index
# entries as plain check does; strip keeps the work tree's outputs and stages the clean form (the
# documented pre-commit hook included); check --rev judges a commit by the settings committed in
# it; what the notebook application writes (a lone surrogate escape) is committed as written; a
# byte order mark is named. One scratch home, as in e2e_test.sh.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
source=$(cd "$(dirname "$0")/../.." && pwd)
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
git config --global init.defaultBranch main
run() { "$@" >"$work/out" 2>&1 || fail "$* ended with $?: $(head -c 600 "$work/out")"; }
outputs() { grep -c '"output_type"' "$1" || true; }
# notebook FILE SOURCE [TAGS]: one code cell with an output, as the application saves it.
notebook() {
  python3 - "$@" <<'PY'
import json, sys
meta = {"tags": sys.argv[3].split(",")} if len(sys.argv) > 3 else {}
cells = [{"cell_type": "code", "execution_count": 1, "id": "c1", "metadata": meta,
          "outputs": [{"name": "stdout", "output_type": "stream", "text": ["out\n"]}],
          "source": [sys.argv[2]]}]
nb = {"cells": cells, "metadata": {"kernelspec": {"name": "python3"}}, "nbformat": 4,
      "nbformat_minor": 5}
open(sys.argv[1], "w").write(json.dumps(nb, indent=1, sort_keys=True, ensure_ascii=False) + "\n")
PY
}

cd "$work" && git init -q repo && cd repo
run git ostrel install
mkdir -p nb
notebook nb/a.ipynb "a = 1" && notebook nb/b.ipynb "b = 2"
run git add -A && run git commit -qm notebooks

# ---- check with paths judges the index, as plain check does; the outputs on disk are by design
for args in "" "." "nb" "nb/a.ipynb"; do
  # shellcheck disable=SC2086
  expect_status 0 git ostrel check $args
done
# A blob staged with outputs (as git without the filter would) fails both ways, and names the fix.
blob=$(git hash-object -w --no-filters nb/a.ipynb)
git update-index --cacheinfo "100644,$blob,nb/a.ipynb"
for args in "" "nb/a.ipynb"; do
  # shellcheck disable=SC2086
  expect_status 1 git ostrel check $args
  expect_in "$work/out" "nb/a.ipynb: 1 code cell with outputs, 1 with an execution count"
  expect_in "$work/err" '`git add --renormalize .`'
done
# Settings that strip more, on disk: the index blobs no longer match what they would commit.
run git reset -q
printf '[tool.ostrel]\nstrip-metadata = ["metadata.kernelspec"]\n' >pyproject.toml
expect_status 1 git ostrel check nb
expect_in "$work/out" "nb/a.ipynb: 1 metadata key to remove"
expect_in "$work/err" '`git add --renormalize .`'
run git add --renormalize . && run git add pyproject.toml && run git commit -qm "no kernelspec"
expect_status 0 git ostrel check .

# ---- check --rev judges a commit by its own settings, not the work tree's
printf '[tool.ostrel]\nkeep-execution-count = true\n' >pyproject.toml
run git add --renormalize . && run git add pyproject.toml && run git commit -qm "keep counts"
rm pyproject.toml
expect_status 0 git ostrel check --rev HEAD
expect_status 1 git ostrel check --cached
run git checkout -q -- pyproject.toml
# A settings file committed with a typo is named as REV:path.
git update-index --add --cacheinfo "100644,$(printf 'keep-outputs = tru\n' |
  git hash-object -w --stdin),nb/.ostrel.toml"
run git commit -qm "bad settings"
expect_status 1 git ostrel check --rev HEAD
expect_in "$work/err" "git-ostrel: nb/a.ipynb: HEAD:nb/.ostrel.toml:1:"
run git reset -q --hard HEAD~1

# ---- strip with the filter: outputs stay on disk, the clean form is staged; not-added is refused
git update-index --cacheinfo "100644,$blob,nb/a.ipynb"  # outputs in the index
cp nb/a.ipynb "$work/a.before"
expect_status 1 git ostrel strip nb/a.ipynb nb/b.ipynb
expect_in "$work/out" "nb/a.ipynb: staged its clean form (the file keeps its outputs)"
expect_not_in "$work/out" "nb/b.ipynb"
cmp -s nb/a.ipynb "$work/a.before" || fail "strip changed the file on disk"
git cat-file blob :nb/a.ipynb | cmp -s - <(git-ostrel clean nb/a.ipynb) || fail "strip did not stage the clean form"
expect_status 0 git ostrel strip nb/a.ipynb
notebook nb/new.ipynb "n = 1"
expect_status 1 git ostrel strip nb/new.ipynb
expect_in "$work/err" "nb/new.ipynb: not in the index"
[ "$(outputs nb/new.ipynb)" = 1 ] || fail "strip emptied a file it refused"
rm nb/new.ipynb
run git reset -q

# ---- the documented pre-commit hooks (their entries as .pre-commit-hooks.yaml gives them), in a
# repository with the filter
hooks="$source/.pre-commit-hooks.yaml"
if command -v pre-commit >/dev/null && python3 -c 'import yaml' 2>/dev/null; then
  python3 - "$hooks" >.pre-commit-config.yaml <<'PY'
import sys, yaml
hooks = [{"id": h["id"], "name": h["name"], "entry": h["entry"], "args": h.get("args", []),
          "language": "system", "types": h["types"]} for h in yaml.safe_load(open(sys.argv[1]))]
print(yaml.safe_dump({"repos": [{"repo": "local", "hooks": hooks}]}))
PY
  run git add .pre-commit-config.yaml && run git commit -qm hooks
  run pre-commit install
  notebook nb/a.ipynb "a = 10" && notebook nb/b.ipynb "b = 20"
  run git add -A
  run git commit -qm "through the hooks"
  [ "$(outputs nb/a.ipynb)" = 1 ] && [ "$(outputs nb/b.ipynb)" = 1 ] ||
    fail "the pre-commit hooks emptied the work tree's outputs"
  [ "$(git show HEAD:nb/a.ipynb | grep -c output_type)" = 0 ] || fail "the hooks let outputs in"
  [ -z "$(git status --porcelain)" ] || fail "status after the hooks: $(git status --porcelain)"
  # A blob staged with outputs: the hooks stop the commit once, having staged the clean form.
  notebook nb/b.ipynb "b = 30"
  git update-index --add --cacheinfo "100644,$(git hash-object -w --no-filters nb/b.ipynb),nb/b.ipynb"
  expect_status 1 git commit -qm "outputs staged"
  [ "$(outputs nb/b.ipynb)" = 1 ] || fail "the hooks emptied a file whose outputs were staged"
  run git commit -qm "outputs staged, again"
  [ "$(git show HEAD:nb/b.ipynb | grep -c output_type)" = 0 ] || fail "the hooks let staged outputs in"
  run pre-commit uninstall
else
  echo "pre-commit or python3-yaml is missing: the hooks not run"
fi

# ---- a lone surrogate escape is committed as written: the application's writer spells the rest,
# and the escape stays (UTF-8 cannot carry a lone surrogate); ostrel itself keeps refusing it
run git rm -q pyproject.toml && run git add --renormalize . && run git commit -qm "the defaults"
nbpython=$(python_with_nbformat)
if [ -n "$nbpython" ]; then
  "$nbpython" - <<'PY'
import nbformat
nb = nbformat.v4.new_notebook()
nb.cells.append(nbformat.v4.new_code_cell("s = '\ud800'", id="s", execution_count=1, outputs=[
    nbformat.v4.new_output("stream", name="stdout", text="\ud800\n")]))
open("lone.ipynb", "wb").write((nbformat.writes(nb) + "\n").encode("utf-8", "backslashreplace"))
nb.cells[0].outputs, nb.cells[0].execution_count = [], None
open("lone.expected", "wb").write((nbformat.writes(nb) + "\n").encode("utf-8", "backslashreplace"))
PY
  grep -qF "s = '\\ud800'" lone.ipynb || fail "the test notebook lacks its escape"
  expect_status 0 git add lone.ipynb
  run git commit -qm lone
  git show HEAD:lone.ipynb | cmp -s - lone.expected ||
    fail "the lone surrogate was not committed as the application writes it: $(git show HEAD:lone.ipynb | diff - lone.expected)"
  git show HEAD:lone.ipynb | "$nbpython" -c 'import nbformat, sys; nbformat.validate(nbformat.reads(sys.stdin.read(), 4))' ||
    fail "the committed notebook does not validate"
  expect_status 0 git ostrel check --rev HEAD
  expect_status 1 ostrel lone.ipynb
  expect_in "$work/err" "lone.ipynb: unexpected end of hex escape"
  rm lone.expected
else
  echo "python3 with nbformat is missing: lone surrogates not checked"
fi

# ---- a byte order mark is named
printf '\357\273\277' >bom.ipynb && cat nb/b.ipynb >>bom.ipynb
expect_status 1 git ostrel clean bom.ipynb
expect_in "$work/err" "byte order mark"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "check and strip: all passed"
