#!/usr/bin/env bash
# ql_unpack against the public extractors of the same files, in three cases:
#   compressed  about 10,000 files, 200 MB, copied from /usr/share and /usr/lib
#               (copy_system_files.py), packed by ql_pack -c, against unzip -q of a
#               ZIP of the same files made by zip -6     (targets: CPU <= 1.0x, wall <= 0.5x)
#   tiny        20,000 stored files of 0 to 1,024 bytes, against bsdtar -xf   (<= 1.2x)
#   large       about 1 GB in 2,000 stored files (bench/pak/make_tree.py), against
#               bsdtar -xf in its block sizes, the fastest of them compared   (<= 1.1x)
#   memory      ql_unpack's peak memory for 1,000, 4,000 and 16,000 compressed entries
# Tool and peers run in alternating rounds (bench/paired.py), which removes the outputs and
# syncs the disk before every run and prints CPU time, wall time and peak memory of each and
# their ratios taken round by round (median and min-max). The CPU time of ql_unpack includes
# the extractors it starts. Everything generated lives in a temporary directory removed at
# the end. A scale below 1 makes a quick run on fewer files.
#
# Usage: bench/unpack/run.sh [compressed|tiny|large|memory|all] [runs] [scale]
#        (installs zip, unzip, bsdtar and /usr/bin/time through scripts/deps.sh when missing)
set -euo pipefail
which=${1:-all}
runs=${2:-5}
scale=${3:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
paired="$root/bench/paired.py"
scaled() { python3 -c "print(max(1, int($1 * $scale)))"; }

"$root/scripts/deps.sh" zip unzip libarchive-tools time >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ql_unpack ql_pack >/dev/null
ql_unpack="$build/QL_unpack/ql_unpack"
ql_pack="$build/pak_builder/ql_pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/unpack_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Unpacks once more, outside the timed runs, and compares with the originals.
check() {
  rm -rf "$1.pak.dir"
  "$ql_unpack" "$1.pak" >/dev/null
  diff -r "$1" "$1.pak.dir" >/dev/null || { echo "ql_unpack's files differ from the originals" >&2; exit 1; }
  echo "ql_unpack's files equal the originals"
  rm -rf "$1.pak.dir"
}

# N tiny files of 0 to 1,024 bytes in directory $1.
tiny_tree() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
directory, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
os.makedirs(directory)
for index in range(count):
    with open(os.path.join(directory, "t%05d.txt" % index), "wb") as out:
        out.write(rng.randbytes(rng.randrange(1025)))
PY
}

if [ "$which" = compressed ] || [ "$which" = all ]; then
  python3 "$root/bench/unpack/copy_system_files.py" sys --files "$(scaled 10000)" --megabytes "$(scaled 200)"
  "$ql_pack" -c sys >/dev/null
  (cd sys && zip -q -6 -r ../sys.zip .)
  echo "== unpacking sys.pak ($(du -m sys.pak | cut -f1) MB, $(ls sys | wc -l) compressed entries, $(nproc) cores): ql_unpack against unzip -q"
  python3 "$paired" --runs "$runs" \
    "ql_unpack" "rm -rf sys.pak.dir" "'$ql_unpack' sys.pak >/dev/null" \
    "unzip -q" "rm -rf out; mkdir out" "unzip -q sys.zip -d out"
  check sys
  rm -rf sys sys.pak sys.zip out
fi

if [ "$which" = tiny ] || [ "$which" = all ]; then
  tiny_tree tiny "$(scaled 20000)"
  "$ql_pack" tiny >/dev/null
  tar cf tiny.tar -C tiny .
  echo "== unpacking tiny.pak ($(ls tiny | wc -l) stored entries of at most 1 KiB): ql_unpack against bsdtar -xf"
  python3 "$paired" --runs "$runs" \
    "ql_unpack" "rm -rf tiny.pak.dir" "'$ql_unpack' tiny.pak >/dev/null" \
    "bsdtar: xf" "rm -rf out; mkdir out" "bsdtar xf tiny.tar -C out" \
    "bsdtar: -b 2048 xf" "rm -rf out; mkdir out" "bsdtar -b 2048 -xf tiny.tar -C out"
  check tiny
  rm -rf tiny tiny.pak tiny.tar out
fi

if [ "$which" = large ] || [ "$which" = all ]; then
  python3 "$root/bench/pak/make_tree.py" tree --files "$(scaled 2000)"
  "$ql_pack" tree >/dev/null
  tar cf tree.tar -C tree .
  echo "== unpacking tree.pak ($(du -m tree.pak | cut -f1) MB, $(ls tree | wc -l) stored entries): ql_unpack against bsdtar -xf"
  # bsdtar reads in blocks of -b 512-byte records: each size runs, the fastest is the peer.
  python3 "$paired" --runs "$runs" \
    "ql_unpack" "rm -rf tree.pak.dir" "'$ql_unpack' tree.pak >/dev/null" \
    "bsdtar: xf" "rm -rf out; mkdir out" "bsdtar xf tree.tar -C out" \
    "bsdtar: -b 128 xf" "rm -rf out; mkdir out" "bsdtar -b 128 -xf tree.tar -C out" \
    "bsdtar: -b 2048 xf" "rm -rf out; mkdir out" "bsdtar -b 2048 -xf tree.tar -C out" \
    "bsdtar: -b 8192 xf" "rm -rf out; mkdir out" "bsdtar -b 8192 -xf tree.tar -C out"
  check tree
  rm -rf tree tree.pak tree.tar out
fi

if [ "$which" = memory ] || [ "$which" = all ]; then
  echo "== peak memory of ql_unpack as the number of compressed entries grows"
  for count in 1000 4000 16000; do
    python3 - "m$count" "$count" <<'PY'
import os, random, sys
directory, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(3)
words = [b"alpha", b"beta", b"gamma", b"delta", b"quellar", b"tile", b"map"]
os.makedirs(directory)
for index in range(count):
    with open(os.path.join(directory, "m%05d.txt" % index), "wb") as out:
        out.write(b" ".join(rng.choice(words) for _ in range(400)))
PY
    "$ql_pack" -c "m$count" >/dev/null
    /usr/bin/time -f "  $count entries: ql_unpack peak %M KiB (the largest of it and its extractors)" \
      "$ql_unpack" "m$count.pak" >/dev/null
    rm -rf "m$count" "m$count.pak" "m$count.pak.dir"
  done
fi
