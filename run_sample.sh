#!/usr/bin/env bash
# Builds the toolset (Release, in build/) and runs it on the bundled sample:
#   1. tools/make_sample.py writes a small game directory and its archive to sample/out/
#   2. ql_unpack unpacks sample/out/data.pak into sample/out/data.pak.dir (stored and
#      compressed entries), which is compared with what the archive holds
#   3. ql_data converts the landscape, the layer maps and the masks there into TGA images
#   4. ql_pack packs sample/out/game into sample/out/game.pak, xtrak lists it, and
#      ql_unpack unpacks it again for a round-trip comparison
# Usage: ./run_sample.sh
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

ql_unpack="$root/build/QL_unpack/ql_unpack"
ql_data="$root/build/QL_data/ql_data"
ql_pack="$root/build/pak_builder/ql_pack"
xtrak="$root/build/pak_extractor/xtrak"

out="$root/sample/out"
rm -rf "$out"
python3 tools/make_sample.py "$out"
cd "$out"

echo
echo "== ql_unpack data.pak"
"$ql_unpack" data.pak
# Every entry must have arrived, compressed ones expanded, and nothing else.
diff -r expected data.pak.dir
echo "data.pak.dir holds every entry of data.pak, compressed entries expanded"

echo
echo "== ql_data in data.pak.dir"
# The tiles' voxel maps are looked for in the current directory, so convert from there.
# Patterns are quoted: ql_data does its own wildcard search.
(cd data.pak.dir && "$ql_data" island.lnd && "$ql_data" '*.btm' && "$ql_data" '*.rbt')

echo
echo "== ql_pack game"
"$ql_pack" game
echo "== xtrak -l game.pak"
# xtrak keeps its historical exit status: 1 when it read the whole archive.
status=0
"$xtrak" -l game.pak || status=$?
[ "$status" -eq 1 ] || { echo "xtrak -l game.pak failed (status $status)" >&2; exit 1; }
echo "== ql_unpack game.pak"
"$ql_unpack" game.pak
diff -r game game.pak.dir
echo "game.pak.dir holds the same files as game/"

echo
echo "Results in $out:"
echo "  game/                  the sample game directory that make_sample.py wrote"
echo "  data.pak               its archive, with three compressed entries"
echo "  data.pak.dir/          data.pak unpacked by ql_unpack, and beside the inputs the images:"
echo "    island.lnd.tga         the landscape: colours in RGB, height in alpha"
echo "    *.btm.tga, *.btm_h.tga the layer maps' colour and height layers"
echo "    *.rbt.tga              the masks"
echo "  game.pak               game/ packed by ql_pack"
echo "  game.pak.dir/          game.pak unpacked again by ql_unpack"
