#!/usr/bin/env bash
# ql_unpack against the public tar extractors, measured in the same run on the same files:
# the generated tree of bench/pak (about 1 GB in 2,000 files, see make_tree.py), packed by
# ql_pack into a stored archive and by tar into a tar file with the files at its top level.
#   ql_unpack tree.pak   against  bsdtar xf tree.tar   (target: within 1.2x)
#                        and      tar xf tree.tar
# Runs are interleaved by bench/pak/compare.py, which removes the outputs and syncs the disk
# before every timed run and prints median wall and CPU times and their ratios. The CPU time
# of ql_unpack includes the extractors it starts. Everything generated lives in a temporary
# directory removed at the end.
#
# Usage: bench/unpack/run.sh [runs]     (needs python3, bsdtar, GNU tar)
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
compare="$root/bench/pak/compare.py"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ql_unpack ql_pack >/dev/null
ql_unpack="$build/QL_unpack/ql_unpack"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/unpack_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/pak/make_tree.py" tree
"$ql_pack" tree >/dev/null
tar cf tree.tar -C tree .

echo "== unpacking tree.pak ($(du -m tree.pak | cut -f1) MB, $(ls tree | wc -l) entries): ql_unpack against bsdtar xf and tar xf"
python3 "$compare" "$runs" \
  "ql_unpack" "rm -rf tree.pak.dir out" "'$ql_unpack' tree.pak" \
  "bsdtar xf" "rm -rf tree.pak.dir out; mkdir out" "bsdtar xf tree.tar -C out" \
  "tar xf" "rm -rf tree.pak.dir out; mkdir out" "tar xf tree.tar -C out"

# The last timed run was tar's; unpack once more to check what ql_unpack writes.
rm -rf out tree.pak.dir
"$ql_unpack" tree.pak >/dev/null
diff -r tree tree.pak.dir >/dev/null || { echo "ql_unpack's files differ from the originals" >&2; exit 1; }
echo "ql_unpack's files equal the originals"
