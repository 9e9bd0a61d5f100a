#!/usr/bin/env bash
# The benchmark suite in one command: installs jq and GNU time when missing, builds ostrel,
# git-ostrel and the peer (Release, bench/build.sh), generates the notebooks once into
# bench/data/, and prints the table and the targets.
#
#   bench/run.sh [--runs N] [--small-runs N] [--shapes outputs,cells,numbers,text]
#                [--peer BIN] [--git-ostrel BIN]
#
# OSTREL_BIN=path uses an ostrel binary already built instead of building one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

need=()
command -v jq >/dev/null || need+=(jq)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q "${need[@]}"
fi

# git-ostrel and the peer are looked for beside ostrel (--git-ostrel BIN and --peer BIN say
# otherwise).
bin=${OSTREL_BIN:-}
if [ -z "$bin" ]; then
  bin="$("$here/build.sh")/ostrel"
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
