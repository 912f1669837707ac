#!/usr/bin/env bash
# Times ql_data on a generated landscape of 256 x 256 cells (a 1 GiB image, a few hundred
# distinct tiles) against dd writing the same number of bytes, in alternating rounds
# (bench/paired.py: ratios taken round by round, median and min-max of CPU time, wall time
# and peak memory). Targets: within 1.3x of dd on disk (the page cache), within 1.2x on
# tmpfs, peak memory of ql_data under 128 MiB. dd's speed here depends on its block size by
# 2x and more (bs=1M has taken twice the time of bs=64K), and not the same way every time,
# so dd runs with five block sizes in every round and the fastest of them is the peer.
# Usage: bench/landscape/run_landscape_bench.sh [build-dir] [cells-per-side] [tiles] [runs]
# The build dir is configured with -DQL_BUILD_BENCH=ON and built here.
# Generated data lives in a temporary directory that is removed afterwards; with
# TMPDIR=/dev/shm it lies on tmpfs, where no disk hides the CPU cost of the conversion.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
side=${2:-256}
tiles=${3:-300}
runs=${4:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_BENCH=ON -DQL_BUILD_TESTS=OFF >/dev/null
else
  cmake "$build" -DQL_BUILD_BENCH=ON >/dev/null  # another benchmark may have configured it without
fi
cmake --build "$build" --target ql_data make_bench_landscape -j2 >/dev/null
build=$(cd "$build" && pwd)  # the programs run from the data directory
ql_data=$(find "$build" -type f -name ql_data -perm -u+x | head -1)
generator=$(find "$build" -type f -name make_bench_landscape -perm -u+x | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work" "$side" "$tiles"
bytes=$((18 + side * 64 * side * 64 * 4))
echo "landscape: ${side} x ${side} cells, ${tiles} tiles, image $bytes bytes"
cd "$work"

"$ql_data" big.lnd >/dev/null
actual=$(stat -c %s big.lnd.tga 2>/dev/null || echo 0)
[ "$actual" -eq "$bytes" ] || { echo "ql_data wrote $actual bytes, expected $bytes" >&2; exit 1; }

dd_forms=()
for block in 16K 64K 256K 1M 4M; do
  dd_forms+=("dd: bs=$block" "rm -f dd.out" "dd if=/dev/zero of=dd.out bs=$block count=$bytes iflag=count_bytes status=none")
done
python3 "$root/bench/paired.py" --runs "$runs" \
  "ql_data" "rm -f big.lnd.tga" "'$ql_data' big.lnd" \
  "${dd_forms[@]}"
echo "targets: ql_data / dd <= 1.3 on disk, <= 1.2 on tmpfs; peak memory of ql_data < 128 MiB"
