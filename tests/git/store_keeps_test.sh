#!/usr/bin/env bash
# What the outputs store keeps, and what git-ostrel says when it cannot keep or give back outputs,
# with the real git: a bound reached before a pull, sources spelt with escapes, outputs larger
# than the bound, a store that cannot be written, restoring turned off, a nearly full disk, the
# store's size, and a `git status` that finds nothing changed. One scratch home, as in
# e2e_test.sh.
set -euo pipefail
source "$(dirname "$0")/scratch_git.sh" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
git config --global init.defaultBranch main
git config --global advice.detachedHead false
git config --global pull.rebase false
run() { "$@" >"$work/out" 2>"$work/err" || fail "$* ended with $?: $(head -c 600 "$work/err")"; }
outputs() { grep -c '"output_type"' "$1" || true; }
store() { echo "$(git rev-parse --git-common-dir)/ostrel/outputs"; }

# notebook FILE SEED CELLS [IMAGE BYTES] [ascii]: a notebook as the application saves it, with
# CELLS code cells, each with a count, a text output and an image of IMAGE BYTES random bytes
# (none when 0), and a source that holds "español"; with ascii, text that is not ASCII is
# written as \u escapes, as older writers did.
notebook() {
  python3 - "$@" <<'PY'
import base64, json, random, sys
path, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
image = int(sys.argv[4]) if len(sys.argv) > 4 else 0
ascii = len(sys.argv) > 5 and sys.argv[5] == "ascii"
rng = random.Random(seed)
cells = []
for n in range(count):
    outputs = [{"name": "stdout", "output_type": "stream",
                "text": ["step %d: loss=%.6f\n" % (i, rng.random()) for i in range(40)]}]
    if image:
        outputs.append({"data": {"image/png": base64.b64encode(rng.randbytes(image)).decode(),
                                 "text/plain": ["<Figure>"]},
                        "metadata": {}, "output_type": "display_data"})
    cells.append({"cell_type": "code", "execution_count": n + 1, "id": "cell-%d" % n,
                  "metadata": {}, "outputs": outputs,
                  "source": ["print('español %d/%d')" % (seed, n)]})
nb = {"cells": cells, "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
open(path, "w").write(json.dumps(nb, indent=1, sort_keys=True, ensure_ascii=ascii) + "\n")
PY
}
# edit FILE: the source of the notebook's last cell changes, the rest of its text stays.
edit() {
  python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
at = text.rindex("print(")
open(path, "w").write(text[:at] + "print(1); " + text[at:])
PY
}

cd "$work" && git init -q origin && cd origin
run git ostrel install
for n in 1 2 3 4 5 6; do notebook "n$n.ipynb" $n 4 2000; done
run git add -A && run git commit -qm notebooks
cd "$work" && run git clone -q origin clone && cd clone
run git ostrel install
for n in 1 2 3 4 5 6; do cp "$work/origin/n$n.ipynb" .; done  # the outputs, as run here

# ---- the bound reached, then a pull that changes notebooks: every unchanged cell keeps its outputs
git config ostrel.storeSize 3k
run git add -A
size=$(cat "$(store)"/* | wc -c)
[ "$size" -gt 3072 ] || fail "the store of 6 notebooks with images is $size bytes, within 3k"
(cd "$work/origin" && edit n1.ipynb && edit n6.ipynb && git commit -qam "edit" >/dev/null)
run git pull -q
[ "$(outputs n1.ipynb)" = 6 ] || fail "after a pull over a full store, n1 has $(outputs n1.ipynb) of 6 outputs"
[ "$(outputs n6.ipynb)" = 6 ] || fail "after a pull over a full store, n6 has $(outputs n6.ipynb) of 6 outputs"
(cd "$work/origin" && edit n2.ipynb && git commit -qam "edit again" >/dev/null)
run git pull -q --rebase
[ "$(outputs n2.ipynb)" = 6 ] || fail "after pull --rebase over a full store, n2 has $(outputs n2.ipynb) of 6 outputs"
# A notebook gone from the work tree makes room; the others stay.
git rm -q n3.ipynb && run git commit -qm "n3 gone"
notebook n7.ipynb 7 4 2000 && run git add n7.ipynb
! grep -qa 'n3.ipynb' "$(store)"/* || fail "the record of a notebook gone from the work tree stayed over the bound"
for n in 1 2 4 5 6 7; do
  grep -qa "n$n.ipynb" "$(store)"/* || fail "the record of n$n.ipynb, in the work tree, was evicted"
done
git config --unset ostrel.storeSize

# ---- outputs larger than the bound, and a source spelt with escapes: rm and checkout give them back
git config ostrel.storeSize 1k
notebook big.ipynb 8 3 60000 && notebook escaped.ipynb 9 2 0 ascii
grep -q 'espa\\u00f1ol' escaped.ipynb || fail "the notebook does not spell its source with escapes"
cp big.ipynb "$work/big" && cp escaped.ipynb "$work/escaped"
run git add big.ipynb escaped.ipynb && run git commit -qm "big and escaped"
rm big.ipynb escaped.ipynb && run git checkout -- big.ipynb escaped.ipynb
cmp -s big.ipynb "$work/big" || fail "a notebook larger than the bound did not get its outputs back"
cmp -s escaped.ipynb "$work/escaped" || fail "cells spelt with escapes did not get their outputs back"
git config --unset ostrel.storeSize

# ---- the store's size: compressed, at most three quarters of the outputs it holds
if ! grep -qa ' z [0-9]' "$(store)"/*; then
  echo "note: this build keeps the store uncompressed; its size is not checked"
else
  # What the store holds of a notebook: what cleaning takes out of it.
  held=0 size=0
  for n in 4 5 7; do
    held=$((held + $(wc -c <n$n.ipynb) - $(git-ostrel clean n$n.ipynb | wc -c)))
    f=$(grep -la "n$n.ipynb" "$(store)"/*) && size=$((size + $(wc -c <"$f")))
  done
  [ $((size * 4)) -le $((held * 3)) ] || fail "the store takes $size bytes for $held bytes of outputs"
fi

# ---- status after touching every notebook finds nothing changed, and writes nothing to the store
before=$(ls -l --time-style=+%s.%N "$(store)")
sleep 0.05 && touch ./*.ipynb
run git status --porcelain
[ ! -s "$work/out" ] || fail "status after touching the notebooks: $(cat "$work/out")"
[ "$(ls -l --time-style=+%s.%N "$(store)")" = "$before" ] || fail "git status rewrote the store"

# ---- git ostrel status shows the store
expect_status 0 git ostrel status
expect_in "$work/out" "outputs store              .git/ostrel/outputs: "
expect_in "$work/out" " of 256.0 MiB, "
expect_in "$work/out" "  last problem             "

# ---- a store that cannot be written: git works, and says which notebooks lost what
rm -rf "$(store)" && echo "not a folder" >"$(store)"
notebook n8.ipynb 10 2 100
expect_status 0 git add n8.ipynb
expect_in "$work/err" "n8.ipynb"
expect_in "$work/err" "were not kept, and git writes them into the work tree without them: the outputs store cannot be written"
git cat-file blob :n8.ipynb | cmp -s - <(git-ostrel clean n8.ipynb) || fail "the blob of n8 is not its clean form"
expect_status 0 git ostrel status
expect_in "$work/out" "n8.ipynb"
expect_in "$work/out" "were not kept"
rm -f "$(store)"
run git commit -qm n8

# ---- restoring turned off: install --no-restore says what it gives up, and stash names the notebook
expect_status 0 git ostrel install --no-restore
expect_in "$work/out" "writes it without outputs"
expect_in "$work/out" "outputs it had there are lost"
edit n8.ipynb
expect_status 0 git stash
expect_in "$work/err" "n8.ipynb written without outputs: restoring them is off (ostrel.restore is false)"
run git stash pop
git config --unset ostrel.restore

# ---- a nearly full disk: the add succeeds as it does without the store, and says so
notebook n9.ipynb 11 2 100
OSTREL_TEST_FREE_SPACE=4000000 expect_status 0 git add n9.ipynb
expect_in "$work/err" "n9.ipynb"
expect_in "$work/err" "MiB free, which is left to git"
# On a real small disk (a tmpfs, where this may mount one): git's own objects fit, the store's don't.
if [ "$(id -u)" = 0 ] && mkdir -p "$work/disk" && mount -t tmpfs -o size=3m tmpfs "$work/disk" 2>/dev/null; then
  trap 'umount "$work/disk" 2>/dev/null || true; rm -rf "$work"' EXIT
  (
    cd "$work/disk" && git init -q small && cd small && git ostrel install >/dev/null
    notebook s.ipynb 12 3 200000
    head -c $(( $(df -B1 --output=avail . | tail -1) - 400000 )) /dev/zero >"$work/disk/filler" || true
    git add s.ipynb 2>"$work/err" && git commit -qm small
  ) || fail "git add on a nearly full disk failed: $(cat "$work/err")"
  expect_in "$work/err" "the outputs of s.ipynb were not kept"
  expect_in "$work/err" "MiB free, which is left to git"
  umount "$work/disk"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "store keeps: all passed"
