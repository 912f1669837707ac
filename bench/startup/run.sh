#!/usr/bin/env bash
# The start of every tool against the start of cp copying one small file, in alternating
# rounds (bench/paired.py: ratios taken round by round, median and min-max of CPU time,
# wall time and peak memory). Each side of a round is one run of start_many, which starts
# the program N times in a row (default 500): a tool without arguments, which prints its
# usage and ends, against cp of a 100-byte file. Target: every tool within 1.5x of cp.
# Callgrind's count of the instructions of one start is printed for each as well, the
# figure that does not drift with the machine's load.
# Usage: bench/startup/run.sh [runs] [starts]    (needs python3, /usr/bin/time, valgrind)
set -euo pipefail
runs=${1:-5}
starts=${2:-500}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_BENCH=ON -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target start_many xtrak ql_pack ql_data ql_import ql_unpack ql_unzip >/dev/null
start_many="$build/bench/startup/start_many"
tools=("$build/pak_extractor/xtrak" "$build/pak_builder/ql_pack" "$build/QL_data/ql_data"
       "$build/QL_import/ql_import" "$build/QL_unpack/ql_unpack" "$build/zip_extractor/ql_unzip")

work=$(mktemp -d "${TMPDIR:-/tmp}/startup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 100 /dev/urandom >small
cp=$(command -v cp)

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo "instructions of one start (callgrind): cp $(instructions "$cp" small copy)"
for tool in "${tools[@]}"; do
  echo "  $(basename "$tool") $(instructions "$tool")"
done

for tool in "${tools[@]}"; do
  name=$(basename "$tool")
  echo "== $starts starts of $name against $starts of cp small copy"
  python3 "$root/bench/paired.py" --runs "$runs" \
    "$name" "true" "'$start_many' $starts '$tool'" \
    "cp" "rm -f copy" "'$start_many' $starts '$cp' small copy"
done
echo "target: each tool / cp <= 1.5"
