#!/usr/bin/env bash
# Builds what the benchmarks run, in Release, into build/bench-release: ostrel, git-ostrel and the
# peer (bench/peer.cpp). Installs the packages the build needs when missing and prints the build
# folder; the build's own output goes to build/bench-release.log, shown only when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
for p in libfast-float-dev libtomlplusplus-dev rapidjson-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -q && apt-get install -y -q "${need[@]}"; } >&2
fi

build="$root/build/bench-release"
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
         -DOSTREL_BUILD_BENCH=ON &&
       cmake --build "$build" --target ostrel git-ostrel ostrel_peer -j2; } >"$build.log" 2>&1; then
  cat "$build.log" >&2
  exit 1
fi
echo "$build"
