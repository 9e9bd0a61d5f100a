#!/usr/bin/env bash
# Stages `cmake --install` with DESTDIR under two prefixes and checks what lands there: exactly the
# binaries, the manual pages, the copyright file and the shell completions, the binaries and
# pages usable (`git help ostrel` finds the page), and the same version in the binary, the
# manual pages and the README.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION BINARY_NAME LAUNCH
# (BINARY_NAME: ostrel, or ostrel.exe for Windows; LAUNCH runs a program of the target on this
# machine: directly, or through an emulator.)
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4 name=$5 launch=$6

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file an install puts under its prefix, and where it comes from in the source tree (empty for
# the binaries).
installed=(
  "bin/$name" ''
  "bin/git-$name" ''
  share/bash-completion/completions/git-ostrel completions/git-ostrel.bash
  share/bash-completion/completions/ostrel completions/ostrel.bash
  share/doc/ostrel/copyright packaging/debian/copyright
  share/fish/vendor_completions.d/git-ostrel.fish completions/git-ostrel.fish
  share/fish/vendor_completions.d/ostrel.fish completions/ostrel.fish
  share/man/man1/git-ostrel.1 man/git-ostrel.1
  share/man/man1/ostrel.1 man/ostrel.1
  share/zsh/site-functions/_git-ostrel completions/_git-ostrel
  share/zsh/site-functions/_ostrel completions/_ostrel
)

for prefix in /usr/local /opt/ostrel; do
  root=$stage/root$(echo "$prefix" | tr / _)
  DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$stage/log" 2>&1 ||
    { cat "$stage/log" >&2; fail "cmake --install --prefix $prefix"; }

  bin=$root$prefix/bin/$name
  files=$(cd "$root" && find . -type f | LC_ALL=C sort)
  expected=$(for ((i = 0; i < ${#installed[@]}; i += 2)); do echo ".$prefix/${installed[i]}"; done |
    LC_ALL=C sort)
  [ "$files" = "$expected" ] || fail "prefix $prefix installed:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
  for ((i = 0; i < ${#installed[@]}; i += 2)); do
    file=$root$prefix/${installed[i]} from=${installed[i + 1]}
    if [ -z "$from" ]; then
      [ -x "$file" ] || fail "$file is not executable"
    else
      [ "$(stat -c %a "$file")" = 644 ] || fail "$file has mode $(stat -c %a "$file"), expected 644"
      cmp -s "$file" "$source/$from" || fail "$file differs from $from"
    fi
  done

  # The staged binary runs on its own, away from the build tree.
  [ "$(cd / && "$launch" "$bin" --version)" = "ostrel $version" ] || fail "$bin --version"
  out=$(cd "$source/examples" && "$launch" "$bin" --clear_output demo.ipynb) || fail "$bin on demo.ipynb"
  case $out in
    '{"cells":['*'"outputs":[]'*) ;;
    *) fail "$bin --clear_output demo.ipynb printed: ${out:0:200}" ;;
  esac
  err=$("$launch" "$bin" "$stage/missing.ipynb" 2>&1 >/dev/null) && fail "a missing input succeeded"
  [ "$err" = "ostrel: $stage/missing.ipynb: No such file or directory (os error 2)" ] ||
    fail "missing input reported as: $err"

  [ "$(cd / && "$launch" "$root$prefix/bin/git-$name" --version)" = "git-ostrel $version" ] ||
    fail "$root$prefix/bin/git-$name --version"
  [ "$name" = ostrel ] || continue  # the rest asks this machine's git, which runs native programs
  # git shows the page for `git help ostrel` and `git ostrel --help`, once git-ostrel is on the
  # PATH (without it, git looks for a guide called "gitostrel").
  if command -v git >/dev/null && command -v man >/dev/null; then
    for asked in "help ostrel" "ostrel --help"; do
      # shellcheck disable=SC2086 # the words of $asked
      page=$(cd "$stage" && HOME=$stage GIT_CONFIG_NOSYSTEM=1 PATH=$root$prefix/bin:$PATH \
        MANPATH=$root$prefix/share/man MANPAGER=cat PAGER=cat MANWIDTH=80 git $asked 2>&1) ||
        fail "git $asked: $page"
      grep -q '^ *git-ostrel - keep the outputs' <<<"$page" || fail "git $asked showed: ${page:0:300}"
    done
  fi
done

# One version everywhere: the binary (checked above), the manual pages' title lines and the README.
for page in ostrel.1 git-ostrel.1; do
  th=$(grep '^\.TH ' "$source/man/$page")
  [[ $th == *"\"ostrel $version\""* ]] || fail "man/$page: the title line carries no \"ostrel $version\": $th"
done
grep -q "ostrel $version" "$source/README.md" || fail "README.md does not mention ostrel $version"
echo "install: 2 prefixes staged and checked"
