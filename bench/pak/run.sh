#!/usr/bin/env bash
# Benchmarks of the archive tools against public peers, measured in the same run on the same
# generated tree (by default about 1 GB in 2,000 files, sizes 0 to 64 MiB; see make_tree.py):
#   xtrak -e   against  cp -r of the same files       (target: within 1.2x)
#              and      bsdtar xf of a tar of them
#   ql_pack    against  bsdtar cf and tar cf           (target: no slower than bsdtar cf)
# With "tiny" as the fourth argument the tree is of files of 0 to 2 KiB (bench/pak/run.sh all
# 5 20000 tiny: the cost per file; targets: xtrak -e no slower than cp -r, ql_pack no slower
# than tar cf).
# and the peak memory (maximum resident set) of each tool (target: under 16 MiB; the figure
# for xtrak includes the bash that checks its status, about 3 MiB).
# Tool and peers run in alternating rounds (bench/paired.py): ratios are taken round by round
# and printed as median and min-max of CPU time, wall time and peak memory. Outputs are
# removed and the disk synced before every run. The tar programs write 10 KiB records unless
# told otherwise, which has cost them up to twice the CPU time of 64 KiB records (-b 128)
# here, though not every time; bsdtar also reads in 10 KiB blocks unless given -b (-b 2048:
# 1 MiB). Every form runs, and the fastest form of each peer is the one compared. Everything generated lives in a temporary
# directory removed at the end. Fewer files make a smaller tree for a quick run.
#
# Usage: bench/pak/run.sh [xtrak|pack|all] [runs] [files] [tiny]
#        (needs python3, bsdtar, GNU tar, /usr/bin/time)
set -euo pipefail
which=${1:-all}
runs=${2:-5}
files=${3:-2000}
sizes=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
paired="$root/bench/paired.py"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target xtrak ql_pack >/dev/null
xtrak="$build/pak_extractor/xtrak"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/pak_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/pak/make_tree.py" tree --files "$files" ${sizes:+--$sizes}
"$ql_pack" tree >/dev/null

if [ "$which" = xtrak ] || [ "$which" = all ]; then
  echo "== extracting tree.pak ($(du -m tree.pak | cut -f1) MB, $files entries): xtrak -e against cp -r and bsdtar xf"
  tar cf tree.tar -C tree .
  # xtrak's status after a run in which every entry was fine is 1.
  python3 "$paired" --runs "$runs" \
    "xtrak -e" "rm -rf out; mkdir out" "cd out && { '$xtrak' -e ../tree.pak; test \$? = 1; }" \
    "cp -r" "rm -rf copy" "cp -r tree copy" \
    "bsdtar: xf" "rm -rf copy; mkdir copy" "bsdtar xf tree.tar -C copy" \
    "bsdtar: -b 2048 xf" "rm -rf copy; mkdir copy" "bsdtar -b 2048 -xf tree.tar -C copy"
  rm -f tree.tar
  rm -rf out && mkdir out
  (cd out && "$xtrak" -e ../tree.pak >/dev/null) || true
  diff -r tree out >/dev/null || { echo "xtrak's files differ from the originals" >&2; exit 1; }
  echo "xtrak's files equal the originals"
  rm -rf out
fi

if [ "$which" = pack ] || [ "$which" = all ]; then
  echo "== packing tree ($files files): ql_pack against bsdtar cf and tar cf"
  python3 "$paired" --runs "$runs" \
    "ql_pack" "rm -f tree.pak" "'$ql_pack' tree" \
    "bsdtar: cf" "rm -f tree.tar" "bsdtar cf tree.tar tree" \
    "bsdtar: -b 128 cf" "rm -f tree.tar" "bsdtar -b 128 -cf tree.tar tree" \
    "tar: cf" "rm -f tree.tar" "tar cf tree.tar tree" \
    "tar: -b 128 cf" "rm -f tree.tar" "tar -b 128 -cf tree.tar tree"
fi
