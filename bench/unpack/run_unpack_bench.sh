#!/usr/bin/env bash
# Unpacking a ~1 GB / ~2,000-file stored archive with ql_unpack, against bsdtar xf and
# tar xf of a tar of the same files, measured in the same run; prints the ratios.
# Target: ql_unpack within 1.2x of bsdtar xf.
#
# Usage: bench/unpack/run_unpack_bench.sh [build-dir] [work-dir] [runs]
#   build-dir  where ql_unpack was built (default build)
#   work-dir   scratch space, about 4 GB (default BUILD-DIR/bench-unpack)
#   runs       timed runs per tool (default 5)
# Needs: hyperfine, bsdtar (libarchive-tools), GNU tar, python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:-build}")
work=$(realpath -m "${2:-$build/bench-unpack}")
runs=${3:-5}

ql_unpack="$build/QL_unpack/ql_unpack"
[ -x "$ql_unpack" ] || { echo "no $ql_unpack: build the target ql_unpack first" >&2; exit 1; }
for tool in hyperfine bsdtar tar python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

mkdir -p "$work"
cd "$work"
if [ ! -f data.pak ] || [ ! -f data.tar ]; then
  rm -rf files data.pak data.tar
  python3 "$root/bench/unpack/make_dataset.py" files --pak data.pak
  # The tar holds the same files at its top level, as the archive does.
  tar cf data.tar -C files .
fi

# Each tool unpacks into a directory of its own; the output of the previous run is removed
# before every run (not timed), so every run writes all files afresh.
hyperfine --runs "$runs" --warmup 1 --export-json times.json \
  --command-name "ql_unpack" --prepare "rm -rf data.pak.dir" "$ql_unpack data.pak > /dev/null" \
  --command-name "bsdtar xf" --prepare "rm -rf out-bsdtar && mkdir out-bsdtar" "bsdtar xf data.tar -C out-bsdtar" \
  --command-name "tar xf" --prepare "rm -rf out-tar && mkdir out-tar" "tar xf data.tar -C out-tar"

# The unpacked files must be the files themselves.
diff -rq files data.pak.dir

python3 - times.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = results["ql_unpack"]["mean"]
print()
for peer in ("bsdtar xf", "tar xf"):
    mean = results[peer]["mean"]
    print("ql_unpack %.3f s / %s %.3f s = %.2fx" % (ours, peer, mean, ours / mean))
PY
rm -rf data.pak.dir out-bsdtar out-tar
