#!/usr/bin/env bash
# Instruction counts of ostrel, git-ostrel clean and the peer (bench/peer.cpp) on notebooks of each
# shape made smaller (3 to 10 MB, generated once into bench/data/counts/), with the ratio to the
# peer. A count is the total of executed instructions under valgrind's callgrind (Ir): unlike
# wall-clock time it comes out the same on a busy machine, but it leaves out cache misses and the
# kernel's work (zeroing fresh pages, reading and writing).
#
#   bench/counts.sh [--shapes outputs,cells,numbers,text]
#
# OSTREL_BIN=path uses an ostrel binary already built, with git-ostrel and ostrel_peer beside it
# (a missing one is left out); otherwise bench/build.sh builds all three.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shapes=outputs,cells,numbers,text
while [ $# -gt 0 ]; do
  case $1 in
    --shapes) shapes=$2; shift 2 ;;
    --shapes=*) shapes=${1#--shapes=}; shift ;;
    *) echo "usage: bench/counts.sh [--shapes a,b]" >&2; exit 2 ;;
  esac
done

if ! command -v valgrind >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q valgrind
fi
bin=${OSTREL_BIN:-}
[ -n "$bin" ] || bin="$("$here/build.sh")/ostrel"
dir=$(dirname "$bin")
git_ostrel=$dir/git-ostrel
peer=$dir/ostrel_peer
[ -x "$git_ostrel" ] || echo "(no git-ostrel beside $bin: its rows are left out)"
[ -x "$peer" ] || echo "(no ostrel_peer beside $bin: x peer shows -)"

# The image notebook at 1/20 of its full size, the others at 3/20: about 9 MB each.
data=$here/data/counts
for shape in ${shapes//,/ }; do
  if [ ! -f "$data/$shape.ipynb" ]; then
    scale=0.15
    [ "$shape" = outputs ] && scale=0.05
    python3 "$here/generate.py" --scale "$scale" "$data" "$shape"
  fi
done

# count ARGV...: the instructions of one run, its output thrown away.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ { n = $NF } END { if (n == "") exit 1; print n }'
}

echo "valgrind $(valgrind --version | sed 's/valgrind-//'); ostrel: $bin"
printf '%-8s %6s  %-16s %14s %9s %7s\n' file MB command instructions "per byte" "x peer"
printf '%s\n' "-------------------------------------------------------------------"
for shape in ${shapes//,/ }; do
  file=$data/$shape.ipynb
  size=$(stat -c %s "$file")
  declare -A counted=()
  if [ -x "$peer" ]; then
    counted[peer]=$(count "$peer" "$file")
    counted[peer -o]=$(count "$peer" -o "$file")
  fi
  for name in "ostrel" "ostrel -o" "ostrel -c -o" "git-ostrel clean" "peer" "peer -o"; do
    case $name in
      ostrel) n=$(count "$bin" "$file"); against=peer ;;
      "ostrel -o") n=$(count "$bin" -o "$file"); against="peer -o" ;;
      "ostrel -c -o") n=$(count "$bin" -c -o "$file"); against="peer -o" ;;
      "git-ostrel clean")
        [ -x "$git_ostrel" ] || continue
        n=$(count "$git_ostrel" clean "$file"); against=peer ;;
      peer*)
        [ -x "$peer" ] || continue
        n=${counted[$name]}; against= ;;
    esac
    ratio=-
    if [ -n "$against" ] && [ -n "${counted[$against]:-}" ]; then
      ratio=$(awk -v a="$n" -v b="${counted[$against]}" 'BEGIN { printf "%.2f", a / b }')
    fi
    awk -v shape="$shape" -v size="$size" -v name="$name" -v n="$n" -v ratio="$ratio" \
      'BEGIN { printf "%-8s %6.1f  %-16s %14d %9.1f %7s\n", shape, size / 1e6, name, n, n / size, ratio }'
  done
  unset counted
done
