#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder and checks it: its control fields,
# that it holds exactly the binaries, the gzipped manual pages, the copyright file and the shell
# completions where Debian's shells read them, and that the unpacked binaries run.
# Exits with 77 (skipped) when dpkg-deb or dpkg-shlibdeps (package dpkg-dev) is missing, or, for
# another architecture than this machine's, its C library (libc6:ARCH), which dpkg-shlibdeps reads.
# Usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION ARCH LAUNCH
# (LAUNCH runs a program of the target on this machine: directly, or through an emulator.)
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4 arch=$5 launch=$6
for tool in dpkg-deb dpkg-shlibdeps gzip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  dpkg -s "libc6:$arch" >/dev/null 2>&1 ||
    { echo "SKIP: libc6:$arch is not installed (dpkg --add-architecture $arch)"; exit 77; }
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/log" 2>&1 ||
  { cat "$out/log" >&2; fail "cpack -G DEB"; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "ostrel_${version}-1_${arch}.deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ostrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == *notebook* ]] || fail "summary: $(head -n 1 <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
# Dependencies come from dpkg-shlibdeps: the C and C++ runtimes, with versions.
depends=$(field Depends)
[[ $depends == *"libc6 (>= "* ]] || fail "Depends: $depends"

# Each file of the package, and where it comes from in the source tree (empty for the binaries;
# manual pages are gzipped).
packaged=(
  "-rw-r--r-- ./usr/share/bash-completion/completions/git-ostrel" completions/git-ostrel.bash
  "-rw-r--r-- ./usr/share/bash-completion/completions/ostrel" completions/ostrel.bash
  "-rw-r--r-- ./usr/share/doc/ostrel/copyright" packaging/debian/copyright
  "-rw-r--r-- ./usr/share/fish/vendor_completions.d/git-ostrel.fish" completions/git-ostrel.fish
  "-rw-r--r-- ./usr/share/fish/vendor_completions.d/ostrel.fish" completions/ostrel.fish
  "-rw-r--r-- ./usr/share/man/man1/git-ostrel.1.gz" man/git-ostrel.1
  "-rw-r--r-- ./usr/share/man/man1/ostrel.1.gz" man/ostrel.1
  "-rw-r--r-- ./usr/share/zsh/vendor-completions/_git-ostrel" completions/_git-ostrel
  "-rw-r--r-- ./usr/share/zsh/vendor-completions/_ostrel" completions/_ostrel
  "-rwxr-xr-x ./usr/bin/git-ostrel" ''
  "-rwxr-xr-x ./usr/bin/ostrel" ''
)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $NF}' | LC_ALL=C sort)
expected=$(for ((i = 0; i < ${#packaged[@]}; i += 2)); do echo "${packaged[i]}"; done | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "package holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"

dpkg-deb -x "$deb" "$out/root"
for ((i = 0; i < ${#packaged[@]}; i += 2)); do
  file=$out/root/${packaged[i]#* ./} from=${packaged[i + 1]}
  case $file in
    *.gz) zcat "$file" | cmp -s - "$source/$from" || fail "the packaged $file is not $from" ;;
    *) [ -z "$from" ] || cmp -s "$file" "$source/$from" || fail "the packaged $file is not $from" ;;
  esac
done
[ "$("$launch" "$out/root/usr/bin/ostrel" --version)" = "ostrel $version" ] ||
  fail "packaged binary --version"
"$launch" "$out/root/usr/bin/ostrel" -o "$source/examples/demo.ipynb" >/dev/null ||
  fail "packaged binary run"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$out/root/usr/share/doc/ostrel/copyright" || fail "the copyright file is not machine-readable"
[ "$("$launch" "$out/root/usr/bin/git-ostrel" --version)" = "git-ostrel $version" ] ||
  fail "packaged git-ostrel --version"
echo "package: $(basename "$deb") checked"
