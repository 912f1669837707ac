#!/usr/bin/env bash
# Times ql_data on a generated landscape of 256 x 256 cells (a 1 GiB image, a few hundred
# distinct tiles) against dd writing the same number of bytes in the same run, and reports
# the peak memory of ql_data. Targets: within 1.5x of dd, peak memory under 128 MiB.
# Usage: bench/landscape/run_landscape_bench.sh [build-dir] [cells-per-side] [tiles] [runs]
# The build dir must have been configured with -DQL_BUILD_BENCH=ON (it is built here).
# Generated data lives in a temporary directory that is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
side=${2:-256}
tiles=${3:-300}
runs=${4:-3}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_BENCH=ON -DQL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target ql_data make_bench_landscape -j2 >/dev/null
ql_data=$(find "$build" -type f -name ql_data -perm -u+x | head -1)
generator=$(find "$build" -type f -name make_bench_landscape -perm -u+x | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work" "$side" "$tiles"
bytes=$((18 + side * 64 * side * 64 * 4))
echo "landscape: ${side} x ${side} cells, ${tiles} tiles, image $bytes bytes"

# Elapsed seconds and peak resident KiB of one command, from /usr/bin/time -v.
measure() {
  local log="$work/time.log"
  sync  # start each command with no dirty pages of the one before
  (cd "$work" && /usr/bin/time -v "$@" >/dev/null 2>"$log") || { cat "$log" >&2; return 1; }
  local elapsed peak
  elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$elapsed $peak"
}

best_ours=""
best_dd=""
peak_ours=0
for run in $(seq 1 "$runs"); do
  rm -f "$work/big.lnd.tga" "$work/dd.out"
  read -r t_ours p_ours < <(measure "$ql_data" big.lnd)
  [ -s "$work/big.lnd.tga" ] || { echo "ql_data wrote no image" >&2; exit 1; }
  actual=$(stat -c %s "$work/big.lnd.tga")
  [ "$actual" -eq "$bytes" ] || { echo "image is $actual bytes, expected $bytes" >&2; exit 1; }
  rm -f "$work/big.lnd.tga"
  read -r t_dd _ < <(measure dd if=/dev/zero of="$work/dd.out" bs=1M count="$bytes" iflag=count_bytes status=none)
  rm -f "$work/dd.out"
  echo "run $run: ql_data ${t_ours}s (peak ${p_ours} KiB), dd ${t_dd}s"
  best_ours=$(awk -v a="$t_ours" -v b="${best_ours:-$t_ours}" 'BEGIN { print (a < b ? a : b) }')
  best_dd=$(awk -v a="$t_dd" -v b="${best_dd:-$t_dd}" 'BEGIN { print (a < b ? a : b) }')
  peak_ours=$(( p_ours > peak_ours ? p_ours : peak_ours ))
done
awk -v o="$best_ours" -v d="$best_dd" -v p="$peak_ours" 'BEGIN {
  printf "best: ql_data %.2fs, dd %.2fs, ratio %.2fx (target <= 1.5x)\n", o, d, o / d
  printf "peak memory of ql_data: %.1f MiB (target < 128 MiB)\n", p / 1024
}'
