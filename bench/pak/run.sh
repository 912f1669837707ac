#!/usr/bin/env bash
# Benchmarks of the archive tools against public peers, measured in the same run on the same
# generated tree (by default about 1 GB in 2,000 files, sizes 0 to 64 MiB; see make_tree.py):
#   xtrak -e   against  cp -r of the same files       (target: within 1.2x)
#              and      bsdtar xf of a tar of them
#   ql_pack    against  bsdtar cf and tar cf           (target: no slower than bsdtar cf)
#   ql_pack -u against  cp of the archive              (target: within 1.2x)
#              and      ql_pack -c of the whole tree   (target: within 0.1x)
# The update replaces 10 files of the archive that `ql_pack -c` makes of the tree. They are
# spread over the archive and change size, by turns longer and shorter, so that the entries
# of every other stretch between them move by an amount that is no multiple of a page; before each update the archive is copied back from
# the original, which is not timed. cp runs in three forms that take the safe replacement
# apart: to a new file beside the original (nothing replaced); to a new file and the old
# archive removed (what freeing its pages and blocks costs); and, as the update does, to a
# temporary file renamed over the archive, where ext4 also starts writing the new file out
# before the rename, so that a crash cannot leave the name on an empty file. The copies take
# a fraction of a second and their times spread widely, so they get three times the rounds;
# the rebuild takes seconds and runs apart from them. The updated archive is checked against
# the files with `xtrak -c`. With TMPDIR on a file system with reflinks (XFS, Btrfs), the
# kept runs whose place within a block does not change are shared rather than copied, as
# cp shares the whole file there.
# and the peak memory (maximum resident set) of each tool (target: under 16 MiB; the figure
# for xtrak includes the bash that checks its status, about 3 MiB).
# Tool and peers run in alternating rounds (bench/paired.py): ratios are taken round by round
# and printed as median and min-max of CPU time, wall time and peak memory. Outputs are
# removed and the disk synced before every run. The tar programs write 10 KiB records unless
# told otherwise, which has cost them up to twice the CPU time of 64 KiB records (-b 128)
# here, though not every time; bsdtar also reads in 10 KiB blocks unless given -b (-b 2048:
# 1 MiB). Every form runs, and the fastest form of each peer is the one compared.
# Everything generated lives in a temporary directory removed at the end. Fewer files make
# a smaller tree for a quick run. With "tiny" as the fourth argument the tree is of files of
# 0 to 2 KiB (bench/pak/run.sh all 5 20000 tiny: the cost per file; targets: xtrak -e no
# slower than cp -r, ql_pack no slower than tar cf).
#
# Usage: bench/pak/run.sh [xtrak|pack|update|all] [runs] [files] [tiny]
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
  rm -rf tree.tar copy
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

if [ "$which" = update ] || [ "$which" = all ]; then
  "$ql_pack" -c tree >/dev/null
  mv tree.pak base.pak
  # Ten files evenly spread over the sorted names, each replaced by its bytes reversed and
  # 1,000 bytes longer (or shorter, for every other one that has them).
  python3 - <<'PY'
import os
names = sorted(os.listdir("tree"), key=lambda n: (n.lower(), n))
os.makedirs("mod")
for i, name in enumerate(names[len(names) // 20::len(names) // 10][:10]):
    data = open(os.path.join("tree", name), "rb").read()[::-1]
    data = data[:-1000] if i % 2 and len(data) > 1000 else data + bytes(range(250)) * 4
    open(os.path.join("mod", name), "wb").write(data)
PY

  update=("ql_pack -u" "cp base.pak work.pak" "'$ql_pack' -u work.pak mod >/dev/null")
  echo "== updating base.pak ($(du -m base.pak | cut -f1) MB, $files entries) from 10 files: ql_pack -u against cp"
  python3 "$paired" --runs $((3 * runs)) "${update[@]}" \
    "cp: to a new file" "rm -f copy.pak" "cp base.pak copy.pak" \
    "cp: to a new file, old removed" "rm -f copy.pak; cp base.pak work.pak" "cp work.pak copy.pak && rm work.pak" \
    "cp: and rename over" "cp base.pak work.pak" "cp work.pak work.tmp && mv work.tmp work.pak"
  echo "== the same against ql_pack -c of the whole tree"
  python3 "$paired" --runs "$runs" "${update[@]}" \
    "ql_pack -c" "rm -f tree.pak" "'$ql_pack' -c tree >/dev/null"

  cp base.pak work.pak
  "$ql_pack" -u work.pak mod >/dev/null
  cp -r tree now
  cp mod/* now/
  { "$xtrak" -c work.pak now >/dev/null; test $? = 1; } || { echo "the updated archive differs from the files" >&2; exit 1; }
  echo "the updated archive holds exactly the files"
fi
