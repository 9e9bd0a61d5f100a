#!/usr/bin/env bash
# Runs the native build and the emulated builds (aarch64 under qemu-user, Windows under wine) on
# the same inputs and reports any difference in standard output, standard error or exit status.
# Inputs: every notebook in examples/ with four option sets, every case of tests/e2e/, and a
# notebook whose name and filter text are not ASCII.
#
# Usage: bench/compare_targets.sh [BUILD_ROOT]   (default: build; needs build/release/ostrel and
#        build/aarch64/ostrel and/or build/mingw/ostrel.exe)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=$(realpath "${1:-$top/build}")
native=$root/release/ostrel
[ -x "$native" ] || { echo "no native binary at $native"; exit 2; }
export LC_ALL=C.UTF-8  # wine turns arguments into UTF-16 from the locale's encoding
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$root/mingw/wine-prefix
targets=()
[ -x "$root/aarch64/ostrel" ] && targets+=("aarch64")
[ -f "$root/mingw/ostrel.exe" ] && targets+=("mingw")
[ ${#targets[@]} -gt 0 ] || { echo "no emulated build under $root"; exit 2; }
launch() {
  case $1 in
    native) shift; "$native" "$@" ;;
    aarch64) shift; qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib \
      "$root/aarch64/ostrel" "$@" ;;
    mingw) shift; wine "$root/mingw/ostrel.exe" "$@" ;;
  esac
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0 differences=0 skipped=0

# compare DIR ARGS...: runs every build in DIR and compares with the native run.
compare() {
  local dir=$1; shift
  (cd "$dir" && launch native "$@" >"$work/native.out" 2>"$work/native.err"; echo $? >"$work/native.status") || true
  for target in "${targets[@]}"; do
    # A Windows command line is UTF-16: bytes that are not UTF-8 cannot reach the program from
    # here (wine replaces them), so such runs are left to the tests, whose runner passes them as
    # lone surrogates.
    if [ "$target" = mingw ] && ! printf '%s' "$*" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
      skipped=$((skipped + 1))
      continue
    fi
    (cd "$dir" && launch "$target" "$@" >"$work/t.out" 2>"$work/t.err"; echo $? >"$work/t.status") || true
    runs=$((runs + 1))
    for part in out err status; do
      if ! cmp -s "$work/native.$part" "$work/t.$part"; then
        differences=$((differences + 1))
        echo "DIFF [$target] std$part in $dir: $*"
        diff <(head -c 600 "$work/native.$part") <(head -c 600 "$work/t.$part") | head -n 8 || true
      fi
    done
  done
}

for nb in "$top"/examples/*.ipynb; do
  for options in "" "-o" "-c -o" "-o -f print"; do
    # shellcheck disable=SC2086
    compare "$top/examples" $options "$(basename "$nb")"
  done
done
for case_dir in "$top"/tests/e2e/*/; do
  mapfile -t args <"$case_dir/args"
  compare "$case_dir" "${args[@]}"
done
# A name and a filter text beyond ASCII, and a filter text that drops cells.
mkdir -p "$work/ünï 日本"
cp "$top/examples/demo.ipynb" "$work/ünï 日本/nötebook 日本.ipynb"
# Two cells, one of them holding the filter text: the filter drops it.
printf '%s' '{"cells":[{"cell_type":"code","source":["print(\"日本\")"],"outputs":[]},' \
  '{"cell_type":"markdown","source":["é"]}],"metadata":{},"nbformat":4,"nbformat_minor":5}' \
  >"$work/ünï 日本/cells 日本.ipynb"
compare "$work/ünï 日本" -f "日本" "cells 日本.ipynb"
compare "$work/ünï 日本" -f "é" "cells 日本.ipynb"
[ "$(cd "$work/ünï 日本" && "$native" -f "日本" "cells 日本.ipynb")" != \
  "$(cd "$work/ünï 日本" && "$native" "cells 日本.ipynb")" ] || { echo "the filter dropped nothing"; exit 1; }
compare "$work/ünï 日本" -f "日本" "nötebook 日本.ipynb"
compare "$work/ünï 日本" -f "import" -c "nötebook 日本.ipynb"
compare "$work/ünï 日本" "absent 日本.ipynb"
compare "$work" -o "ünï 日本/nötebook 日本.ipynb"
compare "$work" "ünï 日本"
compare "$work"
compare "$work" --bogus
compare "$work" --help

echo "compare_targets: ${targets[*]}: $runs runs, $differences differences" \
  "($skipped Windows runs left out: arguments that are not UTF-8)"
[ "$differences" -eq 0 ]
