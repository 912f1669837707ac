#!/usr/bin/env bash
# ql_unpack against the public tar extractors, measured in the same run on the same files:
# the generated tree of bench/pak (by default about 1 GB in 2,000 files, see make_tree.py),
# packed by ql_pack into a stored archive and by tar into a tar file with the files at its
# top level.
#   ql_unpack tree.pak   against  bsdtar xf tree.tar   (target: within 1.2x)
#                        and      tar xf tree.tar
# Tool and peers run in alternating rounds (bench/paired.py), which removes the outputs and
# syncs the disk before every run and prints CPU time, wall time and peak memory of each and
# their ratios taken round by round (median and min-max). The CPU time of ql_unpack includes
# the extractors it starts. GNU tar reads 10 KiB records unless told otherwise, which has cost
# it up to twice the CPU time of 64 KiB records (-b 128) here; bsdtar reads in 10 KiB blocks
# too unless given -b (-b 2048: 1 MiB). Both forms of each run, and the faster one is the
# peer. Everything generated
# lives in a temporary directory removed at the end. Fewer files make a quick run.
#
# Usage: bench/unpack/run.sh [runs] [files]     (needs python3, bsdtar, GNU tar, /usr/bin/time)
set -euo pipefail
runs=${1:-5}
files=${2:-2000}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
paired="$root/bench/paired.py"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ql_unpack ql_pack >/dev/null
ql_unpack="$build/QL_unpack/ql_unpack"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/unpack_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/pak/make_tree.py" tree --files "$files"
"$ql_pack" tree >/dev/null
tar cf tree.tar -C tree .

echo "== unpacking tree.pak ($(du -m tree.pak | cut -f1) MB, $(ls tree | wc -l) entries): ql_unpack against bsdtar xf and tar xf"
python3 "$paired" --runs "$runs" \
  "ql_unpack" "rm -rf tree.pak.dir" "'$ql_unpack' tree.pak" \
  "bsdtar: xf" "rm -rf out; mkdir out" "bsdtar xf tree.tar -C out" \
  "bsdtar: -b 2048 xf" "rm -rf out; mkdir out" "bsdtar -b 2048 -xf tree.tar -C out" \
  "tar: xf" "rm -rf out; mkdir out" "tar xf tree.tar -C out" \
  "tar: -b 128 xf" "rm -rf out; mkdir out" "tar -b 128 -xf tree.tar -C out"

# Every timed run's output is gone; unpack once more to check what ql_unpack writes.
"$ql_unpack" tree.pak >/dev/null
diff -r tree tree.pak.dir >/dev/null || { echo "ql_unpack's files differ from the originals" >&2; exit 1; }
echo "ql_unpack's files equal the originals"
