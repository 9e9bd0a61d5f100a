#!/usr/bin/env bash
# Builds a static git.exe from Debian's own source package of git, cross-compiled with Debian's
# mingw-w64, for the Windows stage that runs git-ostrel.exe under wine beside a real git.
#   build_git.sh CACHE  prints the path of CACHE/git-VERSION/git.exe, building it when missing.
# The build is keyed by the source package's version, so it happens once per version of git.
# When the source cannot be had (no deb-src entry reachable), it fails: the stage must not pass
# without having run.
set -euo pipefail
cache=${1:?usage: build_git.sh CACHE}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# A deb-src entry for each archive the machine already installs from, so that the source matches
# the git of this system.
source_version() { apt-cache showsrc git 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1; }
if [ -z "$(source_version)" ]; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && grep -q '^Types: deb$' "$f" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/src-$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/src.list
  fi
  apt-get update -q >&2
fi
version=$(source_version)
[ -n "$version" ] || { echo "build_git: no source package of git is reachable" >&2; exit 1; }
out=$cache/git-${version//[:~]/_}
if [ -x "$out/git.exe" ]; then
  echo "$out/git.exe"
  exit 0
fi

host=x86_64-w64-mingw32
# A build that was stopped goes on where it was: the unpacked source is kept until git.exe is.
echo "build_git: building git $version for Windows in $out" >&2
if [ ! -e "$out.tmp/unpacked" ]; then
  rm -rf "$out.tmp"
  mkdir -p "$out.tmp"
  (cd "$out.tmp" && apt-get source -q "git=$version" >&2)
  touch "$out.tmp/unpacked"
fi
src=$(find "$out.tmp" -mindepth 1 -maxdepth 1 -type d -name 'git-*' | head -n 1)
[ -n "$src" ] || { echo "build_git: the source package did not unpack" >&2; exit 1; }
# Windows headers named as on a file system that ignores case: mingw-w64's are in lower case.
headers=$("$host-gcc-posix" -xc -E -v /dev/null 2>&1 | sed -n 's/^ \(\/.*mingw32.*include\)$/\1/p')
grep -rlE --include='*.[ch]' '#include <[^>]*[A-Z][^>]*\.h>' "$src" | while read -r file; do
  for header in $(sed -nE 's/^#include <([^>]*[A-Z][^>]*\.h)>.*/\1/p' "$file"); do
    lower=${header,,}
    for folder in $headers; do
      if [ -e "$folder/$lower" ] && [ ! -e "$folder/$header" ]; then
        sed -i "s|#include <$header>|#include <$lower>|" "$file"
        break
      fi
    done
  done
done

# Read after config.mak.uname: drops what a plain mingw-w64 tool chain lacks, and the console
# detection that crashes under wine when the output is a pipe.
cat >"$src/config.mak" <<'MAK'
COMPAT_CFLAGS := $(filter-out -DDETECT_MSYS_TTY,$(COMPAT_CFLAGS))
USE_LIBPCRE =
HAVE_LIBCHARSET_H =
MAK
nice make -C "$src" -j2 \
  uname_S=MINGW uname_M=x86_64 uname_O=MINGW uname_R=2 uname_V= MSYSTEM=MINGW64 \
  CC="$host-gcc-posix" AR="$host-ar" RC="$host-windres -O coff" \
  CFLAGS="-O2" LDFLAGS="-static" \
  NO_CURL=1 NO_EXPAT=1 NO_OPENSSL=1 NO_GETTEXT=1 NO_TCLTK=1 NO_PERL=1 NO_PYTHON=1 NO_ICONV=1 \
  NO_INSTALL_HARDLINKS=1 SKIP_DASHED_BUILT_INS=1 \
  git.exe >&2
mkdir -p "$out.new"
cp "$src/git.exe" "$out.new/"
rm -rf "$out.tmp"
mv "$out.new" "$out"
echo "$out/git.exe"
