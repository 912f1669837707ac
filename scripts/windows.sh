#!/usr/bin/env bash
# Cross-builds the toolset for Windows with MinGW-w64 and runs its tests under Wine:
# the 32-bit build (the tools' own target) is compiled only, since running it needs a
# 32-bit Windows or 32-bit Wine; the 64-bit build's whole test suite runs under wine64.
# Usage: scripts/windows.sh [build-dir-prefix]   (default: build-win, giving build-win32
#        and build-win64)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest
prefix=${1:-build-win}
wine_dir=/usr/lib/wine

echo "== Windows 32-bit build (compiled only)"
cmake -S . -B "${prefix}32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build "${prefix}32"

echo "== Windows 64-bit build"
build="${prefix}64"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
cmake --build "$build"

echo "== Windows 64-bit tests under wine64"
# A fresh prefix under the build directory (the one the toolchain file hands to CTest),
# served by one persistent wineserver: without it every test program pays seconds of
# start-up, and test discovery can hang. The first start creates the prefix; its chatter
# goes to a log.
export WINEPREFIX="$(cd "$build" && pwd)/wineprefix" WINEDEBUG=-all
"$wine_dir/wineserver64" -k 2>/dev/null || true  # a server left on this prefix by an earlier run
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$wine_dir/wineserver64" -p
trap '"$wine_dir/wineserver64" -k || true' EXIT
"$wine_dir/wine64" wineboot --init >"$build/wine-setup.log" 2>&1 || {
  cat "$build/wine-setup.log"
  exit 1
}
# Under Wine a test spends much of its time waiting for process start-up, so twice as many
# run at once as there are cores. Rarely (about one test in a few thousand here) the Wine
# loader itself gives up within milliseconds, before the test program runs; a failed test
# therefore gets one more run, and a real fault fails both.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 2))" --repeat until-pass:2
