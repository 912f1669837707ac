#!/usr/bin/env bash
# Peak resident memory of ql_data on generated landscapes of several sizes, to show that it
# does not grow with the number of cells (the image is written a few rows at a time, the
# reader keeps nothing of a cell and reads each grid row's cells again for the image).
# Memory is not time: one run per size is enough, and the machine's load does not change it.
# Usage: bench/landscape/peak_memory.sh [build-dir] [tiles] [cells-per-side ...]
# (default sides 32 128 256 512; 512 writes a 4 GiB image, removed right after its run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
tiles=${2:-300}
shift 2 2>/dev/null || shift $#
sides=("$@")
[ ${#sides[@]} -gt 0 ] || sides=(32 128 256 512)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_BENCH=ON -DQL_BUILD_TESTS=OFF >/dev/null
else
  cmake "$build" -DQL_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target ql_data make_bench_landscape -j2 >/dev/null
build=$(cd "$build" && pwd)
ql_data=$(find "$build" -type f -name ql_data -perm -u+x | head -1)
generator=$(find "$build" -type f -name make_bench_landscape -perm -u+x | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "cells a side   .lnd bytes   peak MiB of ql_data"
for side in "${sides[@]}"; do
  rm -rf "$work/$side" && mkdir "$work/$side"
  "$generator" "$work/$side" "$side" "$tiles"
  lnd=$(stat -c %s "$work/$side/big.lnd")
  (cd "$work/$side" && /usr/bin/time -f %M -o peak "$ql_data" big.lnd >/dev/null)
  printf "%12s %12s %12.1f\n" "$side" "$lnd" "$(awk '{print $1 / 1024}' "$work/$side/peak")"
  rm -rf "${work:?}/$side"
done
