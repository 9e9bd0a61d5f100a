#!/usr/bin/env bash
# The Python package, with no package index: `pip wheel` of the source tree makes one platform
# wheel holding both executables, the manual pages, the completions and the save extension; it
# installs into a fresh virtual environment, where both executables run and `git-ostrel install`
# sets up a repository whose filter is the environment's git-ostrel. `pip install` of the tree,
# `pipx install` of the tree and `pip wheel` of the source archive work too, and a failing CMake
# build ends with CMake's own message, not a Python traceback.
# With BUILD_DIR, the backend packs that build's binaries (OSTREL_WHEEL_FROM_BUILD) instead of
# making its own release build in SOURCE_DIR/build/wheel, which CI does.
# Exits with 77 (skipped) when python3 with its venv module, git or cmake is missing.
# Usage: wheel_test.sh SOURCE_DIR OUT_DIR [BUILD_DIR]   (the wheel is left in OUT_DIR)
set -euo pipefail
source=$(cd "$1" && pwd) out=$2 build=${3:+$(cd "$3" && pwd)}
for tool in python3 git cmake; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
python3 -c 'import ensurepip, venv' 2>/dev/null || { echo "SKIP: python3 has no venv module"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No index, no configuration, no local wheels: only what the tree holds.
unset PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL PIP_REQUIRE_VIRTUALENV
export PIP_NO_INDEX=1 PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME" "$out"
[ -z "$build" ] || export OSTREL_WHEEL_FROM_BUILD=$build
git config --global user.name "Wheel Test"
git config --global user.email wheel@example.invalid
git config --global init.defaultBranch main
# Folders of the PATH that hold no git-ostrel: the environment's must be the one found.
path=$(IFS=:; for d in $PATH; do [ -e "$d/git-ostrel" ] || printf '%s:' "$d"; done)
export PATH=${path%:}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
version=$(sed -n 's/^project(ostrel VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

rm -f "$out"/ostrel-*.whl
python3 -m pip wheel --no-deps -w "$out" "$source" >"$work/log" 2>&1 ||
  { cat "$work/log"; echo "FAIL: pip wheel"; exit 1; }
wheel=$(ls "$out"/ostrel-"$version"-py3-none-*.whl)
echo "built $(basename "$wheel")"
python3 - "$wheel" "$version" <<'EOF' || fail "the wheel does not hold what it should"
import sys, zipfile
wheel, version = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(wheel) as z:
    names = {i.filename: i for i in z.infolist()}
data = "ostrel-%s.data/" % version
for scripts in ("ostrel", "git-ostrel"):
    info = names.get(data + "scripts/" + scripts)
    if info is None or not (info.external_attr >> 16) & 0o100:
        sys.exit("no executable script " + scripts)
for want in ("data/share/man/man1/ostrel.1", "data/share/man/man1/git-ostrel.1",
             "data/share/bash-completion/completions/git-ostrel",
             "data/share/zsh/site-functions/_ostrel",
             "data/share/fish/vendor_completions.d/git-ostrel.fish",
             "data/etc/jupyter/jupyter_server_config.d/ostrel.json"):
    if data + want not in names:
        sys.exit("missing " + want)
for want in ("ostrel_jupyter/__init__.py", "ostrel-%s.dist-info/RECORD" % version):
    if want not in names:
        sys.exit("missing " + want)
EOF

# A notebook with an output, for the filter.
cat >"$work/nb.ipynb" <<'EOF'
{
 "cells": [
  {"cell_type": "code", "execution_count": 1, "id": "c1", "metadata": {},
   "outputs": [{"name": "stdout", "output_type": "stream", "text": ["OUTPUT\n"]}],
   "source": ["print('x')"]}
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
EOF

# installed BIN_DIR: both executables run from BIN_DIR, and git-ostrel install there sets up a
# repository whose filter is that git-ostrel.
installed() {
  local bin=$1 what=$2 repo
  [ "$("$bin/ostrel" --version)" = "ostrel $version" ] || fail "$what: ostrel --version"
  "$bin/ostrel" --clear_output "$source/examples/demo.ipynb" | grep -q '^{"cells":\[' ||
    fail "$what: ostrel did not print the notebook"
  "$bin/git-ostrel" --version >/dev/null || fail "$what: git-ostrel --version"
  repo=$work/repo-${what//[^a-z]/}
  git init -q "$repo"
  cp "$work/nb.ipynb" "$repo/"
  (cd "$repo" && PATH=$bin:$PATH git-ostrel install >/dev/null) || { fail "$what: install"; return; }
  local filter
  filter=$(git -C "$repo" config filter.ostrel.process)
  case $filter in
    "$bin/git-ostrel "* | "\"$bin/git-ostrel\" "* | "'$bin/git-ostrel' "*) ;;
    "git-ostrel "*) [ "$(PATH=$bin:$PATH command -v git-ostrel)" = "$bin/git-ostrel" ] ||
        fail "$what: the filter is not the environment's git-ostrel" ;;
    *) fail "$what: install recorded the filter $filter" ;;
  esac
  (cd "$repo" && PATH=$bin:$PATH git add nb.ipynb) || fail "$what: git add through the filter"
  if git -C "$repo" show :nb.ipynb | grep -q OUTPUT; then fail "$what: the staged notebook has outputs"; fi
}

python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q "$wheel" || fail "pip install of the wheel"
installed "$work/venv/bin" "the wheel in a fresh environment"
for f in share/man/man1/git-ostrel.1 share/bash-completion/completions/ostrel \
  etc/jupyter/jupyter_server_config.d/ostrel.json; do
  [ -f "$work/venv/$f" ] || fail "the wheel did not install $f"
done
"$work/venv/bin/python" -c 'import ostrel_jupyter' || fail "the save extension does not import"

python3 -m venv "$work/tree"
"$work/tree/bin/python" -m pip install -q "$source" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "pip install of the source tree"; }
installed "$work/tree/bin" "pip install of the tree"

if command -v pipx >/dev/null; then
  PIPX_HOME=$work/pipx PIPX_BIN_DIR=$work/pipx-bin pipx install "$source" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "pipx install"; }
  installed "$work/pipx-bin" "pipx install"
else
  echo "pipx not found: pipx install not tried"
fi

# The source archive, and a wheel made from it.
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import ostrel_build as b
print(b.build_sdist(sys.argv[2]))' "$source/python" "$work" >"$work/sdist-name"
sdist=$work/$(cat "$work/sdist-name")
tar -tzf "$sdist" >"$work/listed"
for want in pyproject.toml CMakeLists.txt PKG-INFO python/ostrel_build.py src/main.cpp; do
  grep -qx "ostrel-$version/$want" "$work/listed" || fail "the source archive lacks $want"
done
mkdir "$work/from-sdist"
# (from the build just used: the archive's own build would be a second full build)
# A tag given for the platform names the wheel.
OSTREL_WHEEL_FROM_BUILD=${build:-$source/build/wheel} OSTREL_WHEEL_PLATFORM=manylinux_2_36_x86_64 \
  python3 -m pip wheel -q --no-deps -w "$work/from-sdist" "$sdist" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "pip wheel of the source archive"; }
[ -f "$work/from-sdist/ostrel-$version-py3-none-manylinux_2_36_x86_64.whl" ] ||
  fail "the wheel from the source archive is not named for the platform given"

# A build that CMake refuses: CMake's message, one line from the backend, no traceback.
broken=$work/broken
mkdir -p "$broken"
cp -r "$source/pyproject.toml" "$source/python" "$source/README.md" "$source/LICENSE" "$broken/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(ostrel VERSION %s LANGUAGES NONE)\n%s\n' \
  "$version" 'message(FATAL_ERROR "no compiler for this test")' >"$broken/CMakeLists.txt"
if (unset OSTREL_WHEEL_FROM_BUILD; python3 -m pip wheel --no-deps -w "$work" "$broken") \
  >"$work/log" 2>&1; then
  fail "pip wheel passed a failing build"
fi
grep -q "no compiler for this test" "$work/log" || fail "CMake's message was not shown"
grep -q "ostrel build: .* ended with status" "$work/log" || fail "the backend did not say what failed"
if grep -q "Traceback" "$work/log"; then fail "a failing build printed a traceback: $(cat "$work/log")"; fi

[ "$failures" -eq 0 ] || exit 1
echo "wheel: built, installed by pip and pipx, both executables run"
