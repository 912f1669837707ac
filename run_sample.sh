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

# The built program of a target, or nothing when that tool is not part of this build yet.
program() {
  if [ -x "$root/build/$1" ]; then echo "$root/build/$1"; fi
}
ql_unpack=$(program QL_unpack/ql_unpack)
ql_data=$(program QL_data/ql_data)
ql_pack=$(program pak_builder/ql_pack)
xtrak=$(program pak_extractor/xtrak)
skipped=()

out="$root/sample/out"
rm -rf "$out"
python3 tools/make_sample.py "$out"
cd "$out"

echo
echo "== ql_unpack data.pak"
if [ -n "$ql_unpack" ]; then
  "$ql_unpack" data.pak
  # Every entry must have arrived, compressed ones expanded, and nothing else.
  diff -r expected data.pak.dir
  echo "data.pak.dir holds every entry of data.pak, compressed entries expanded"
else
  skipped+=("ql_unpack")
  mkdir -p data.pak.dir
  cp expected/* data.pak.dir/
  echo "(ql_unpack not built yet: data.pak.dir filled from expected/)"
fi

echo
echo "== ql_data in data.pak.dir"
if [ -n "$ql_data" ]; then
  # The tiles' voxel maps are found in the current directory, so convert from there.
  # Patterns are quoted: ql_data does its own wildcard search.
  (cd data.pak.dir && "$ql_data" island.lnd && "$ql_data" '*.btm' && "$ql_data" '*.rbt')
else
  skipped+=("ql_data")
fi

echo
echo "== ql_pack game"
if [ -n "$ql_pack" ]; then
  "$ql_pack" game
  if [ -n "$xtrak" ]; then
    echo "== xtrak -l game.pak"
    # xtrak keeps its historical exit status: 1 when it read the whole archive.
    status=0
    "$xtrak" -l game.pak || status=$?
    [ "$status" -eq 1 ] || { echo "xtrak -l game.pak failed (status $status)" >&2; exit 1; }
  fi
  if [ -n "$ql_unpack" ]; then
    echo "== ql_unpack game.pak"
    "$ql_unpack" game.pak
    diff -r game game.pak.dir
    echo "game.pak.dir holds the same files as game/"
  fi
else
  skipped+=("ql_pack")
fi

echo
echo "Results in $out:"
echo "  data.pak.dir/          the unpacked archive"
if [ -n "$ql_data" ]; then
  echo "  data.pak.dir/*.tga     island.lnd.tga (colours in RGB, height in alpha), the layer"
  echo "                         maps' *.btm.tga and *.btm_h.tga, the masks' *.rbt.tga"
fi
if [ -n "$ql_pack" ]; then
  echo "  game.pak               sample/out/game packed by ql_pack"
  [ -n "$ql_unpack" ] && echo "  game.pak.dir/          game.pak unpacked again"
fi
if [ ${#skipped[@]} -gt 0 ]; then
  echo "Not built yet, skipped: ${skipped[*]}"
fi
