#!/usr/bin/env bash
# Builds everything and runs every test (unit, tool and fuzz-corpus replay tests).
# Usage: ./run_tests.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_WERROR=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
