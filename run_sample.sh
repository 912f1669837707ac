#!/usr/bin/env bash
# Builds the toolset (Release, in build/) and runs it on the bundled sample:
#   1. tools/make_sample.py writes a small game directory and its archive to sample/out/
#   2. ql_unpack unpacks sample/out/data.pak into sample/out/data.pak.dir (stored and
#      compressed entries), which is compared with what the archive holds
#   3. ql_data converts the landscape, the layer maps and the masks there into TGA images
#   4. ql_pack packs sample/out/game into sample/out/game.pak, xtrak lists it, and
#      ql_unpack unpacks it again for a round-trip comparison
#   5. the modding round trip: ql_import puts the unedited images back (every file comes
#      back byte for byte), then a script edits two images, ql_import brings them in,
#      ql_pack -u puts them into a copy of the game's archive, ql_unpack unpacks it and
#      ql_data shows the edits there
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
ql_import="$root/build/QL_import/ql_import"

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
echo "== xtrak -v data.pak, xtrak -c data.pak data.pak.dir"
"$xtrak" -v data.pak || [ $? -eq 1 ]
# xtrak's own proof of the same: every entry, decoded, is the file of its name (status 1).
status=0
"$xtrak" -c data.pak data.pak.dir || status=$?
[ "$status" -eq 1 ] || { echo "xtrak -c data.pak data.pak.dir failed (status $status)" >&2; exit 1; }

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
echo "== the modding round trip: ql_data -> edit -> ql_import -> ql_pack -u -> ql_unpack"
(cd data.pak.dir && "$ql_import" -o ../unedited '*.btm' '*.rbt')
for file in unedited/*; do cmp "$file" "game/$(basename "$file")"; done
echo "unedited images give every layer map and mask back byte for byte"
# The edit: a grey dot in the dust map, and a stroke across the shadow mask. TGA pixels are
# B, G, R, A from the bottom row up; the picture's top-left pixel is in the last row.
python3 - data.pak.dir/dust.btm.tga data.pak.dir/shadow.rbt.tga <<'PYTHON'
import struct, sys
for path, colour in zip(sys.argv[1:], (b"\x42\x42\x42\xff", b"\x99\x99\x99\x00")):
    image = bytearray(open(path, "rb").read())
    width, height = struct.unpack_from("<HH", image, 12)
    top_row = 18 + (height - 1) * width * 4
    for x in range(min(width, 8)):
        image[top_row + 4 * x: top_row + 4 * x + 4] = colour
    open(path, "wb").write(image)
PYTHON
rm -rf mod mod.pak mod.pak.dir
mkdir mod
(cd data.pak.dir && "$ql_import" -o ../mod dust.btm shadow.rbt)
# The modded archive: the game's, with the two entries replaced and every other one kept.
cp data.pak mod.pak
"$ql_pack" -u mod.pak mod
"$ql_unpack" mod.pak
(cd mod.pak.dir && "$ql_data" dust.btm && "$ql_data" shadow.rbt)
# ql_data of the modded files, after the trip through the archive, draws the edited images.
cmp data.pak.dir/dust.btm.tga mod.pak.dir/dust.btm.tga
cmp data.pak.dir/shadow.rbt.tga mod.pak.dir/shadow.rbt.tga
echo "the edits arrived: mod.pak holds the edited dust.btm and shadow.rbt"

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
echo "  unedited/              the layer maps and masks ql_import rebuilt from unedited images"
echo "  mod/                   the edited dust.btm and shadow.rbt"
echo "  mod.pak                data.pak with those two entries replaced by ql_pack -u"
echo "  mod.pak.dir/           mod.pak unpacked, with the images ql_data drew of the edited files"
