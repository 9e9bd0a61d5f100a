#!/usr/bin/env bash
# Stages `cmake --install` with DESTDIR under two prefixes and checks what lands there: exactly the
# binary, the manual page and the copyright file, all usable, and the same version in the binary, the manual page and
# the README.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION BINARY_NAME LAUNCH
# (LAUNCH runs a program of the target on this machine: directly, or through an emulator.)
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4 name=$5 launch=$6

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for prefix in /usr/local /opt/ostrel; do
  root=$stage/root$(echo "$prefix" | tr / _)
  DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$stage/log" 2>&1 ||
    { cat "$stage/log" >&2; fail "cmake --install --prefix $prefix"; }

  bin=$root$prefix/bin/$name
  page=$root$prefix/share/man/man1/ostrel.1
  files=$(cd "$root" && find . -type f | LC_ALL=C sort)
  expected=$(printf '%s\n' ".$prefix/bin/git-$name" ".$prefix/bin/$name" \
    ".$prefix/share/doc/ostrel/copyright" ".$prefix/share/man/man1/ostrel.1")
  [ "$files" = "$expected" ] || fail "prefix $prefix installed:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
  [ -x "$bin" ] || fail "$bin is not executable"
  [ "$(stat -c %a "$page")" = 644 ] || fail "$page has mode $(stat -c %a "$page"), expected 644"
  cmp -s "$page" "$source/man/ostrel.1" || fail "$page differs from man/ostrel.1"

  # The staged binary runs on its own, away from the build tree.
  [ "$(cd / && "$launch" "$bin" --version)" = "ostrel $version" ] || fail "$bin --version"
  [ "$(cd / && "$launch" "$root$prefix/bin/git-$name" --version)" = "git-ostrel $version" ] ||
    fail "$root$prefix/bin/git-$name --version"
  out=$(cd "$source/examples" && "$launch" "$bin" --clear_output demo.ipynb) || fail "$bin on demo.ipynb"
  case $out in
    '{"cells":['*'"outputs":[]'*) ;;
    *) fail "$bin --clear_output demo.ipynb printed: ${out:0:200}" ;;
  esac
  err=$("$launch" "$bin" "$stage/missing.ipynb" 2>&1 >/dev/null) && fail "a missing input succeeded"
  [ "$err" = "ostrel: $stage/missing.ipynb: No such file or directory (os error 2)" ] ||
    fail "missing input reported as: $err"
done

# One version everywhere: the binary (checked above), the manual page's title line and the README.
th=$(grep '^\.TH ' "$source/man/ostrel.1")
[[ $th == *"\"ostrel $version\""* ]] || fail "manual page title line carries no \"ostrel $version\": $th"
grep -q "ostrel $version" "$source/README.md" || fail "README.md does not mention ostrel $version"
echo "install: 2 prefixes staged and checked"
