#!/usr/bin/env bash
# Benchmarks of the archive tools against public peers, measured in the same run on the same
# generated tree (about 1 GB in 2,000 files, sizes 0 to 64 MiB; see make_tree.py):
#   xtrak -e   against  cp -r of the same files       (target: within 1.2x)
#   ql_pack    against  bsdtar cf and tar cf           (target: no slower than bsdtar cf)
# and the peak memory (maximum resident set) of each tool (target: under 16 MiB).
# Runs are interleaved (compare.py); outputs are removed and the disk synced before every
# timed run. Everything generated lives in a temporary directory removed at the end.
#
# Usage: bench/pak/run.sh [xtrak|pack|all] [runs]     (needs python3, bsdtar, /usr/bin/time)
set -euo pipefail
which=${1:-all}
runs=${2:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
compare="$root/bench/pak/compare.py"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target xtrak ql_pack >/dev/null
xtrak="$build/pak_extractor/xtrak"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/pak_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/pak/make_tree.py" tree
"$ql_pack" tree >/dev/null

# Peak resident set of one run, in MiB. The status is not looked at: xtrak's after a
# complete run is 1.
peak_mib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null || true
  echo "$(( $(tail -n 1 "$work/rss") / 1024 )) MiB"
}

if [ "$which" = xtrak ] || [ "$which" = all ]; then
  echo "== extracting tree.pak ($(du -m tree.pak | cut -f1) MB, 2000 entries): xtrak -e against cp -r"
  python3 "$compare" "$runs" \
    "xtrak -e" "rm -rf out copy; mkdir out" "cd out && '$xtrak' -e ../tree.pak" \
    "cp -r" "rm -rf out copy" "cp -r tree copy"
  rm -rf out copy && mkdir out
  (cd out && peak_mib "$xtrak" -e ../tree.pak) | sed 's/^/xtrak -e peak memory: /'
  diff -r tree out >/dev/null || { echo "xtrak's files differ from the originals" >&2; exit 1; }
  rm -rf out
fi

if [ "$which" = pack ] || [ "$which" = all ]; then
  echo "== packing tree (2000 files): ql_pack against bsdtar cf and tar cf"
  python3 "$compare" "$runs" \
    "ql_pack" "rm -f tree.pak tree.tar" "'$ql_pack' tree" \
    "bsdtar cf" "rm -f tree.pak tree.tar" "bsdtar cf tree.tar tree" \
    "tar cf" "rm -f tree.pak tree.tar" "tar cf tree.tar tree"
  rm -f tree.pak tree.tar
  echo "ql_pack peak memory: $(peak_mib "$ql_pack" tree)"
  rm -f tree.tar
  echo "bsdtar cf peak memory: $(peak_mib bsdtar cf tree.tar tree)"
fi
