#!/usr/bin/env bash
# Benchmark of changing an archive in place: `ql_pack -u` replacing 10 files of the archive
# that `ql_pack -c` makes of the generated tree (by default about 1 GB in 2,000 files, see
# make_tree.py), against
#   cp of the archive             (target: within 1.2x; the update rewrites the archive whole)
#   ql_pack -c of the whole tree  (target: within 0.1x; what a rebuild would cost)
# The 10 files are spread over the archive and change size, so every entry behind the first
# moves by an amount that is no multiple of a page. Tool and peers run in alternating rounds
# (bench/paired.py); before each update the archive is copied back from the original, which
# is not timed. cp runs in two forms: to a new file beside the original, and, as the update
# does, to a temporary file renamed over the archive, where the old archive's pages are
# freed only at the end (on a virtual machine fresh pages can cost more than the copy).
# The updated archive is checked against the files with `xtrak -c`.
#
# Usage: bench/pak/update.sh [runs] [files]    (needs python3, /usr/bin/time)
# RUNS rounds against ql_pack -c, three times as many against cp.
set -euo pipefail
runs=${1:-5}
files=${2:-2000}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
paired="$root/bench/paired.py"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target xtrak ql_pack >/dev/null
xtrak="$build/pak_extractor/xtrak"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/pak_update_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/pak/make_tree.py" tree --files "$files"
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
# The copies take a fraction of a second and their times spread widely here, so they get
# three times the rounds; the rebuild takes seconds and runs apart from them.
echo "== updating base.pak ($(du -m base.pak | cut -f1) MB, $files entries) from 10 files: ql_pack -u against cp"
python3 "$paired" --runs $((3 * runs)) "${update[@]}" \
  "cp: to a new file" "rm -f copy.pak" "cp base.pak copy.pak" \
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
