#!/usr/bin/env bash
# Runs every recipe of the README's "Recipes" section and of docs/git.md for real, in scratch git
# repositories, and checks what each one did. Each recipe is written below exactly as the docs show
# it: the run fails when neither README.md nor docs/git.md holds it verbatim, and, for the recipes
# that the manual page shows too, when the rendered manual page does not (checked when groff is
# present).
#
# Usage: examples/recipes.sh [OSTREL_BINARY]   (default: the ostrel on PATH)
# Needs git and python3; exits with 77 (skipped) when one of them is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then
  mkdir "$work/bin"
  ln -s "$(realpath "$1")" "$work/bin/ostrel"
  PATH=$work/bin:$PATH
fi
for tool in ostrel git python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done

# git identity and defaults for the scratch repositories, independent of the user's own settings.
export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"
git config --global user.name "Recipe Test"
git config --global user.email recipes@example.invalid
git config --global init.defaultBranch main

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

readme=$(cat "$top/README.md" "$top/docs/git.md")
manual=
if command -v groff >/dev/null; then
  # The manual page as plain text, each line without its indentation.
  manual=$(groff -man -Tascii -P-cbou "$top/man/ostrel.1" | sed 's/^ *//')
fi

# recipe NAME [man] < TEXT: saves TEXT as $work/recipes/NAME, after checking that the README holds
# it verbatim and, with "man", that the manual page shows the same lines.
mkdir "$work/recipes"
recipe() {
  local text
  text=$(cat)
  printf '%s\n' "$text" >"$work/recipes/$1"
  [[ $readme == *"$text"* ]] || fail "neither README.md nor docs/git.md holds the recipe '$1' verbatim"
  if [ "${2:-}" = man ] && [ -n "$manual" ]; then
    [[ $manual == *"$(sed 's/^ *//' <<<"$text")"* ]] ||
      fail "the manual page does not show the recipe '$1'"
  fi
}
run_recipe() { bash "$work/recipes/$1"; }

# python3 check: exits 0 when the expression holds for the notebook nb (read from the file).
holds() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
with open(sys.argv[1], 'rb') as f:
    data = f.read()
nb = json.loads(data)
code = [c for c in nb['cells'] if c['cell_type'] == 'code']
sys.exit(0 if eval(sys.argv[2]) else 1)
EOF
}

# A notebook with outputs, cell ids, an attachment and keys ostrel drops, spread over many lines.
write_notebook() {  # write_notebook FILE MARK
  cat >"$1" <<EOF
{
 "cells": [
  {"cell_type": "markdown", "id": "m1", "metadata": {}, "attachments": {"a.png": {"image/png": "AA=="}},
   "source": ["# $2\n", "Some prose."]},
  {"cell_type": "code", "execution_count": 3, "id": "c1", "metadata": {"z": 1, "a": 2},
   "outputs": [{"name": "stdout", "output_type": "stream", "text": ["OUTPUT-$2\n"]}],
   "source": ["x = 1\n", "print('$2')"]},
  {"cell_type": "code", "execution_count": null, "id": "c2", "metadata": {}, "outputs": [],
   "source": ["y = 2"]}
 ],
 "metadata": {"kernelspec": {"name": "python3"}},
 "nbformat": 4,
 "nbformat_minor": 5
}
EOF
}

# --- Strip outputs into a new file ----------------------------------------------------------------
recipe strip man <<'RECIPE'
ostrel --clear_output analysis.ipynb > analysis.clean.ipynb
RECIPE
mkdir "$work/files" && cd "$work/files"
write_notebook analysis.ipynb Analysis
cp analysis.ipynb original.ipynb
check "strip: the recipe failed" run_recipe strip
check "strip: the input file changed" cmp -s analysis.ipynb original.ipynb
check "strip: not one line" test "$(wc -l <analysis.clean.ipynb)" -eq 1
check "strip: outputs left, or cells lost" \
  holds analysis.clean.ipynb 'len(nb["cells"]) == 3 and all(c["outputs"] == [] for c in code)'
check "strip: ids or attachments kept" holds analysis.clean.ipynb \
  'all("id" not in c and "attachments" not in c for c in nb["cells"])'
check "strip: sources or counts changed" holds analysis.clean.ipynb \
  'code[0]["source"] == ["x = 1\n", "print(\u0027Analysis\u0027)"] and code[0]["execution_count"] == 3'
check "strip: a second pass changes the bytes" \
  cmp -s analysis.clean.ipynb <(ostrel --clear_output analysis.clean.ipynb)

# --- Drop the cells that contain a marker ---------------------------------------------------------
recipe marker man <<'RECIPE'
ostrel --filter SOLUTION lesson.ipynb > lesson.student.ipynb
RECIPE
cat >lesson.ipynb <<'EOF'
{"cells": [
  {"cell_type": "markdown", "metadata": {}, "source": ["Exercise: add the numbers."]},
  {"cell_type": "code", "metadata": {}, "outputs": [], "source": ["# SOLUTION\n", "total = 1 + 2"]},
  {"cell_type": "markdown", "metadata": {}, "source": ["SOLUTION: it is 3."]},
  {"cell_type": "code", "metadata": {}, "outputs": [], "source": ["# solution, lower case: kept\n"]},
  {"cell_type": "code", "metadata": {}, "outputs": [], "source": ["SOLU", "TION split over two lines: kept"]}
 ], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
EOF
check "marker: the recipe failed" run_recipe marker
check "marker: wrong cells kept" holds lesson.student.ipynb \
  '[c["source"][0][:10] for c in nb["cells"]] == ["Exercise: ", "# solution", "SOLU"]'

# --- Strip a whole tree into an output folder -----------------------------------------------------
recipe batch man <<'RECIPE'
find notebooks -name .ipynb_checkpoints -prune -o -name '*.ipynb' -print0 |
  xargs -0 -n 1 -P 4 sh -c '
    out="clean/$1"; mkdir -p "$(dirname "$out")" &&
    ostrel --clear_output "$1" > "$out.tmp" && mv "$out.tmp" "$out" ||
    { rm -f "$out.tmp"; exit 1; }' sh
RECIPE
mkdir -p "$work/tree" && cd "$work/tree"
names=("top.ipynb" "a/b/deep.ipynb" "with blank/it's \"quoted\".ipynb" $'line\nfeed.ipynb')
for n in "${names[@]}"; do
  mkdir -p "notebooks/$(dirname "$n")"
  write_notebook "notebooks/$n" tree
done
mkdir -p notebooks/a/.ipynb_checkpoints
write_notebook notebooks/a/.ipynb_checkpoints/deep-checkpoint.ipynb checkpoint
check "batch: the recipe failed" run_recipe batch
for n in "${names[@]}"; do
  check "batch: clean/notebooks/$n wrong or missing" \
    cmp -s "clean/notebooks/$n" <(ostrel --clear_output "notebooks/$n")
done
check "batch: made other files than the four notebooks" \
  test "$(find clean -type f -printf x | wc -c)" -eq 4
# One broken notebook: reported, no file left for it, the others still done, xargs says 123.
rm -rf clean
printf '{"cells": [' >"notebooks/a/broken.ipynb"
set +e
run_recipe batch 2>batch.err
status=$?
set -e
check "batch: a broken notebook gave status $status, not 123" test "$status" -eq 123
check "batch: the broken notebook was not reported" \
  grep -q '^ostrel: notebooks/a/broken.ipynb: EOF while parsing' batch.err
check "batch: a file was left for the broken notebook" \
  test -z "$(find clean -name 'broken*')"
check "batch: the good notebooks were not all done" \
  test "$(find clean -type f -printf x | wc -c)" -eq 4

# --- Keep outputs out of git, and diff notebooks line by line ------------------------------------
recipe git-setup man <<'RECIPE'
echo '*.ipynb filter=ostrel diff=ostrel' >> .gitattributes
git config filter.ostrel.clean 'ostrel --clear_output /dev/stdin'
git config filter.ostrel.smudge cat
git config filter.ostrel.required true
git config diff.ostrel.textconv \
  "sh -c 'ostrel --clear_output \"\$0\" | python3 -m json.tool'"
RECIPE
recipe renormalize <<'RECIPE'
git add --renormalize . && git commit -m "Strip notebook outputs"
RECIPE
git init -q "$work/repo" && cd "$work/repo"
write_notebook old.ipynb Old
git add old.ipynb && git commit -qm "A notebook from before the filter"
check "git: the setup recipe failed" run_recipe git-setup
git add .gitattributes && git commit -qm "Strip outputs with ostrel"
check "git: renormalize failed" run_recipe renormalize >/dev/null
check "git: renormalize left the old blob alone" \
  cmp -s <(git show HEAD:old.ipynb) <(ostrel --clear_output old.ipynb)

write_notebook analysis.ipynb Analysis
cp analysis.ipynb worktree-copy
git add analysis.ipynb && git commit -qm "Add the analysis"
check "git: the committed blob is not ostrel's stripped line" \
  cmp -s <(git show HEAD:analysis.ipynb) <(ostrel --clear_output analysis.ipynb)
check "git: the work tree lost its outputs" cmp -s analysis.ipynb worktree-copy
check "git: status not clean after the commit" test -z "$(git status --porcelain -- '*.ipynb')"
sed -i 's/OUTPUT-Analysis/OUTPUT-rerun/' analysis.ipynb
check "git: a change to outputs alone shows in git diff" git diff --quiet -- analysis.ipynb
git add analysis.ipynb
check "git: a change to outputs alone leaves something to commit" git diff --cached --quiet
check "git: status not clean after adding a change to outputs alone" \
  test -z "$(git status --porcelain -- '*.ipynb')"
sed -i 's/x = 1/x = 41/' analysis.ipynb
git diff -- analysis.ipynb >diff.txt
check "git: the diff is not line by line" grep -qxFe '-                "x = 1\n",' diff.txt
check "git: the diff is not line by line" grep -qxFe '+                "x = 41\n",' diff.txt
check "git: the diff holds more than the changed line" test "$(grep -c '^[-+] ' diff.txt)" -eq 2
check "git: the diff shows outputs" bash -c '! grep -q OUTPUT- diff.txt'
git add analysis.ipynb && git commit -qm "Change x"
check "git: git show does not use the text conversion" \
  grep -qxFe '+                "x = 41\n",' <(git show HEAD -- analysis.ipynb)
# required: a notebook ostrel cannot read stops git add.
printf '{"cells": oops' >broken.ipynb
if git add broken.ipynb 2>/dev/null; then fail "git: a broken notebook went in"; fi
rm broken.ipynb

# --- Check in CI that notebooks are committed without outputs ------------------------------------
recipe ci-check man <<'RECIPE'
#!/usr/bin/env bash
fail=0
while IFS= read -r -d '' nb; do
  kept=$(ostrel -- "$nb") && cleared=$(ostrel -o -- "$nb") ||
    { fail=1; continue; }
  [ "$kept" = "$cleared" ] || { echo "has outputs: $nb"; fail=1; }
done < <(git ls-files -z -- '*.ipynb')
exit $fail
RECIPE
# A clone has no filter configured: its files are the committed ones, which the filter stripped.
git clone -q "$work/repo" "$work/ci" && cd "$work/ci"
check "ci-check: fails on notebooks committed through the filter" run_recipe ci-check
mkdir "sub dir"
write_notebook "sub dir/raw.ipynb" Raw
git add "sub dir/raw.ipynb" && git commit -qm "A notebook with outputs, committed without the filter"
out=$(run_recipe ci-check) && fail "ci-check: passed with outputs committed"
check "ci-check: did not name the notebook with outputs" test "$out" = "has outputs: sub dir/raw.ipynb"
ostrel --clear_output "sub dir/raw.ipynb" >stripped && mv stripped "sub dir/raw.ipynb"
printf '{}' >"-empty.ipynb"
git add -- "sub dir/raw.ipynb" -empty.ipynb && git commit -qm "Strip one, add one that is no notebook"
if run_recipe ci-check >/dev/null 2>ci.err; then fail "ci-check: passed with a broken notebook"; fi
check "ci-check: did not report the broken notebook" \
  grep -qxFe 'ostrel: -empty.ipynb: missing field `cells` at line 1 column 2' ci.err

# --- Strip in place before each commit ------------------------------------------------------------
recipe strip-outputs man <<'RECIPE'
#!/bin/sh
# strip-outputs FILE...: clear the outputs of each notebook, in place.
status=0
for f in "$@"; do
  tmp=$(mktemp -- "$f.XXXXXX") || { status=1; continue; }
  if cp -p -- "$f" "$tmp" && ostrel --clear_output -- "$f" > "$tmp"; then
    if ! cmp -s -- "$tmp" "$f"; then
      mv -f -- "$tmp" "$f" && echo "stripped outputs: $f"
      status=1
    fi
  else
    status=1
  fi
  rm -f -- "$tmp"
done
exit $status
RECIPE
recipe hook man <<'RECIPE'
cat > .git/hooks/pre-commit <<'EOF'
#!/bin/sh
git diff --cached --name-only -z --diff-filter=ACMR -- '*.ipynb' | xargs -0 -r sh ./strip-outputs
EOF
chmod +x .git/hooks/pre-commit
RECIPE
git init -q "$work/hooked" && cd "$work/hooked"
cp "$work/recipes/strip-outputs" strip-outputs
check "hook: the recipe failed" run_recipe hook
names=("plain.ipynb" "-dash.ipynb" "with blank.ipynb")
for n in "${names[@]}"; do write_notebook "./$n" hooked; done
chmod 640 -- "-dash.ipynb"
git add strip-outputs -- "${names[@]}"
if git commit -qm "Notebooks with outputs" >hook.out 2>&1; then fail "hook: let outputs through"; fi
for n in "${names[@]}"; do
  check "hook: did not name $n" grep -qxF "stripped outputs: $n" hook.out
  check "hook: did not strip $n" holds "./$n" 'code and all(c["outputs"] == [] for c in code)'
done
check "hook: lost the file's permissions" test "$(stat -c %a -- -dash.ipynb)" = 640
check "hook: left temporary files" test "$(find . -path ./.git -prune -o -type f -print | wc -l)" -eq 5
inodes=$(stat -c %i -- "${names[@]}")
git add -- "${names[@]}"
check "hook: stopped a commit of stripped notebooks" git commit -qm "Notebooks without outputs"
check "hook: replaced files whose bytes did not change" test "$(stat -c %i -- "${names[@]}")" = "$inodes"
check "hook: the committed notebooks have outputs" \
  cmp -s <(git show HEAD:plain.ipynb) <(ostrel --clear_output plain.ipynb)
# The wrapper on its own: a notebook it cannot read is left alone, and it says so by its status.
printf 'not json' >bad.ipynb
if sh ./strip-outputs bad.ipynb 2>/dev/null; then fail "strip-outputs: status 0 on a broken notebook"; fi
check "strip-outputs: changed a broken notebook" test "$(cat bad.ipynb)" = "not json"
check "strip-outputs: left a temporary file" test -z "$(find . -name 'bad.ipynb.*')"

if [ "$failures" -ne 0 ]; then
  echo "$failures recipe check(s) failed" >&2
  exit 1
fi
echo "recipes: every README recipe ran and did what it says"
