#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder and checks it: its control fields,
# that it holds exactly the binary, the gzipped manual page and the copyright file, and that the unpacked binary runs.
# Exits with 77 (skipped) when dpkg-deb or dpkg-shlibdeps (package dpkg-dev) is missing, or, for
# another architecture than this machine's, its C library (libc6:ARCH), which dpkg-shlibdeps reads.
# Usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION ARCH LAUNCH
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

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $NF}' | LC_ALL=C sort)
expected=$'-rw-r--r-- ./usr/share/doc/ostrel/copyright\n-rw-r--r-- ./usr/share/man/man1/ostrel.1.gz\n-rwxr-xr-x ./usr/bin/git-ostrel\n-rwxr-xr-x ./usr/bin/ostrel'
[ "$files" = "$expected" ] || fail "package holds:"$'\n'"$files"

dpkg-deb -x "$deb" "$out/root"
zcat "$out/root/usr/share/man/man1/ostrel.1.gz" | cmp -s - "$source/man/ostrel.1" ||
  fail "the packaged manual page is not man/ostrel.1"
[ "$("$launch" "$out/root/usr/bin/ostrel" --version)" = "ostrel $version" ] || fail "packaged binary --version"
"$launch" "$out/root/usr/bin/ostrel" -o "$source/examples/demo.ipynb" >/dev/null || fail "packaged binary run"
[ "$("$launch" "$out/root/usr/bin/git-ostrel" --version)" = "git-ostrel $version" ] ||
  fail "packaged git-ostrel --version"
cmp -s "$out/root/usr/share/doc/ostrel/copyright" "$source/packaging/debian/copyright" ||
  fail "the packaged copyright file is not packaging/debian/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$out/root/usr/share/doc/ostrel/copyright" || fail "the copyright file is not machine-readable"
echo "package: $(basename "$deb") checked"
