#!/usr/bin/env bash
# Builds the release archive with CPack into a scratch folder and checks it: its name, that it
# holds exactly the binary, the manual page, the copyright file, the licence and the README under
# one top folder, each the same as its source, and that the unpacked binary runs.
# Exits with 77 (skipped) when unzip is needed and missing.
# Usage: archive_test.sh CPACK BUILD_DIR SOURCE_DIR RELEASE_NAME BINARY_NAME LAUNCH
set -euo pipefail
cpack=$1 build=$2 source=$3 release=$4 name=$5 launch=$6
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $name in
  *.exe) generator=ZIP suffix=zip ;;
  *) generator=TGZ suffix=tar.gz ;;
esac
[ $generator = TGZ ] || command -v unzip >/dev/null || { echo "SKIP: unzip not found"; exit 77; }
"$cpack" -G $generator --config "$build/CPackConfig.cmake" -B "$out" >"$out/log" 2>&1 ||
  { cat "$out/log" >&2; fail "cpack -G $generator"; }
archive=$out/$release.$suffix
[ -f "$archive" ] || fail "expected $release.$suffix, found: $(cd "$out" && ls)"

mkdir "$out/x"
if [ $generator = TGZ ]; then
  tar -xzf "$archive" -C "$out/x"
else
  unzip -q "$archive" -d "$out/x"
fi
files=$(cd "$out/x" && find . -type f | LC_ALL=C sort)
expected=$(printf "./$release/%s\n" LICENSE README.md "bin/$name" "bin/git-$name" \
  share/doc/ostrel/copyright share/man/man1/ostrel.1 share/man/man1/git-ostrel.1 \
  share/bash-completion/completions/ostrel share/bash-completion/completions/git-ostrel \
  share/zsh/site-functions/_ostrel share/zsh/site-functions/_git-ostrel \
  share/fish/vendor_completions.d/ostrel.fish share/fish/vendor_completions.d/git-ostrel.fish |
  LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "archive holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
top=$out/x/$release
cmp -s "$top/LICENSE" "$source/LICENSE" || fail "LICENSE differs"
cmp -s "$top/README.md" "$source/README.md" || fail "README.md differs"
cmp -s "$top/share/man/man1/ostrel.1" "$source/man/ostrel.1" || fail "the manual page differs"
cmp -s "$top/share/doc/ostrel/copyright" "$source/packaging/debian/copyright" ||
  fail "the copyright file differs"
version=${release#ostrel-}
version=${version%%-*}
[ "$("$launch" "$top/bin/$name" --version)" = "ostrel $version" ] || fail "archived binary --version"
"$launch" "$top/bin/$name" -o "$source/examples/demo.ipynb" >/dev/null || fail "archived binary run"
[ "$("$launch" "$top/bin/git-$name" --version)" = "git-ostrel $version" ] ||
  fail "archived git-ostrel --version"
echo "archive: $release.$suffix checked"
