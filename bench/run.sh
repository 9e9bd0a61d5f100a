#!/usr/bin/env bash
# The benchmark suite in one command: installs the peers when missing, builds ostrel (Release),
# generates the notebooks once into bench/data/, and prints the table and the targets.
#
#   bench/run.sh [--runs N] [--small-runs N] [--shapes outputs,cells,numbers,text]
#
# OSTREL_BIN=path uses an ostrel binary already built instead of building one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

need=()
command -v jq >/dev/null || need+=(jq)
[ -x /usr/bin/time ] || need+=(time)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q "${need[@]}"
fi

bin=${OSTREL_BIN:-}
if [ -z "$bin" ]; then
  build="$root/build/bench-release"
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF &&
         cmake --build "$build" --target ostrel -j2; } >"$build.log" 2>&1; then
    cat "$build.log" >&2
    exit 1
  fi
  bin="$build/ostrel"
fi

data="$here/data"
missing=()
for shape in outputs cells numbers text small; do
  [ -f "$data/$shape.ipynb" ] || missing+=("$shape")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "generating ${missing[*]} into $data (once)"
  python3 "$here/generate.py" "$data" "${missing[@]}"
fi

echo "ostrel: $bin; $(nproc) cores; $(uname -r)"
python3 "$here/run.py" --ostrel "$bin" --data "$data" "$@"
