#!/usr/bin/env bash
# The committed settings of the clean form, end to end with the real git: found by walking up
# from a notebook's folder to the top of the work tree, refused with the file and line (so that
# git add stops), shown by status, and the renormalizing that check asks for after a change.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"

# A notebook with volatile metadata, outputs, an empty cell and a key of the team's own.
notebook() {
  cat <<'NB'
{"cells": [
  {"cell_type": "code", "execution_count": 3, "id": "c1",
   "metadata": {"collapsed": true, "ExecuteTime": {"end_time": "2024"}, "team": {"a": 1, "b": 2}},
   "outputs": [{"name": "stdout", "output_type": "stream", "text": ["hi\n"]}],
   "source": ["print('hi')"]},
  {"cell_type": "code", "execution_count": null, "id": "c2", "metadata": {}, "outputs": [],
   "source": ["  \n"]}
 ],
 "metadata": {"signature": "sha256:1", "widgets": {"w": 1}},
 "nbformat": 4, "nbformat_minor": 5}
NB
}

# A settings file above the work tree takes no part.
printf 'keep-outputs = true\n' >"$work/.ostrel.toml"
repo="$work/repo"
git init -q "$repo"
cd "$repo"
git ostrel install >/dev/null
mkdir -p nb/deep other
notebook >nb/deep/a.ipynb
notebook >other/b.ipynb

# ---- the defaults
expect_status 0 git ostrel status
expect_in "$work/out" "clean settings             the defaults"
git add nb other && git commit -q -m notebooks
git cat-file blob HEAD:nb/deep/a.ipynb >"$work/blob"
expect_in "$work/blob" '"outputs": [],'
expect_in "$work/blob" '"team": {'
for key in collapsed ExecuteTime signature widgets; do expect_not_in "$work/blob" "\"$key\""; done
expect_in "$work/blob" '"c2"'

# ---- pyproject.toml at the top: strip-metadata, keep-metadata, drop-empty-cells
cat >pyproject.toml <<'TOML'
[project]
name = "analysis"

[tool.ostrel]
strip-metadata = ["cell.metadata.team.a"]
keep-metadata = ["metadata.widgets"]
drop-empty-cells = true
TOML
expect_status 0 git ostrel status
expect_in "$work/out" "clean settings             pyproject.toml"
expect_in "$work/out" '  strip-metadata           ["cell.metadata.team.a"]'
expect_in "$work/out" '  drop-empty-cells         true'
(cd nb/deep && expect_status 0 git ostrel status)
expect_in "$work/out" "clean settings             ../../pyproject.toml"
# The notebooks are unchanged in the work tree, so only a renormalizing add sees the change;
# check (of the index, where the filter is set up) says so.
expect_status 1 git ostrel check
expect_in "$work/out" "nb/deep/a.ipynb: 1 metadata key to remove, 1 empty cell to drop"
expect_in "$work/err" 'git add --renormalize .'
git add --renormalize . && git add pyproject.toml && git commit -q -m settings
git cat-file blob HEAD:nb/deep/a.ipynb >"$work/blob"
expect_in "$work/blob" '"widgets": {'
expect_in "$work/blob" '"team": {
     "b": 2
    }'
expect_not_in "$work/blob" '"c2"'
expect_not_in "$work/blob" '"signature"'
git-ostrel clean nb/deep/a.ipynb | cmp -s - "$work/blob" || fail "clean and the filter differ"
(cd nb && git-ostrel clean deep/a.ipynb) | cmp -s - "$work/blob" ||
  fail "clean from a subfolder uses other settings"
git-ostrel clean <nb/deep/a.ipynb | cmp -s - "$work/blob" || fail "clean of standard input differs"
# Once the work tree holds the clean forms, check is content.
git ostrel strip nb/deep/a.ipynb other/b.ipynb >/dev/null || true
expect_status 0 git ostrel check
git diff --quiet || fail "stripped notebooks differ from their blobs"

# ---- a nearer .ostrel.toml wins for its folder and below
printf 'keep-outputs = true\n' >nb/.ostrel.toml
notebook >nb/deep/a.ipynb
git add nb
git cat-file blob :nb/deep/a.ipynb >"$work/blob"
expect_in "$work/blob" '"output_type": "stream",'
expect_in "$work/blob" '"execution_count": 3,'
expect_in "$work/blob" '"c2"'  # the nearer file's own keys alone: not pyproject.toml's
expect_not_in "$work/blob" '"collapsed"'
notebook >other/b.ipynb
git add other
git cat-file blob :other/b.ipynb | grep -qF '"outputs": [],' || fail "other/ lost the top's settings"

# ---- refused: both files in one folder, a misspelt key; git add stops and nothing goes in
printf '[tool.ostrel]\nkeep-outputs = true\n' >nb/pyproject.toml
notebook >nb/deep/d.ipynb
expect_status 128 git add nb/deep/d.ipynb
expect_in "$work/err" "nb/pyproject.toml and nb/.ostrel.toml both hold settings"
rm nb/pyproject.toml
printf 'keep-outputs = true\nkeep-output = true\n' >nb/.ostrel.toml
notebook >nb/deep/c.ipynb
expect_status 128 git add nb/deep/c.ipynb
expect_in "$work/err" "git-ostrel: nb/deep/c.ipynb: nb/.ostrel.toml:2:1: unknown key \`keep-output\` in the settings file; did you mean \`keep-outputs\`?"
git ls-files --error-unmatch nb/deep/c.ipynb >/dev/null 2>&1 && fail "a notebook went in past a typo"
expect_status 1 git-ostrel clean nb/deep/c.ipynb
expect_in "$work/err" "nb/.ostrel.toml:2:1: unknown key"
# With the filter, check judges the index: the tracked notebooks of the folder are refused too.
expect_status 1 git ostrel check nb/deep
expect_in "$work/err" "git-ostrel: nb/deep/a.ipynb: nb/.ostrel.toml:2:1: unknown key"
(cd nb/deep && expect_status 1 git ostrel status)
expect_in "$work/out" "clean settings             refused: ../../nb/.ostrel.toml:2:1: unknown key"

# ---- the blob depends on the committed bytes alone: a fresh clone commits the same one
rm nb/.ostrel.toml nb/deep/d.ipynb
git add -A && git add --renormalize . && git commit -q -m more
git clone -q "$repo" "$work/clone"
(cd "$work/clone" && git ostrel install >/dev/null && notebook >nb/deep/a.ipynb &&
  git add nb/deep/a.ipynb && git rev-parse :nb/deep/a.ipynb) >"$work/clone.id"
[ "$(cat "$work/clone.id")" = "$(git rev-parse HEAD:nb/deep/a.ipynb)" ] ||
  fail "a clone commits another blob for the same notebook"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
