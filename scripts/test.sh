#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests under Wine, native tool
# tests (plain and under sanitizers) and end-to-end setups under Wine, in one
# CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The tools once more with AddressSanitizer and UndefinedBehaviorSanitizer:
# their tests run as tools.asan.*, so a memory error fails the run.
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
[ -f build/asan/CMakeCache.txt ] || cmake -S . -B build/asan "${GEN[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSATCHEL_SANITIZE=ON >/dev/null
cmake --build build/asan
export WINEPREFIX=$PWD/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One persistent wineserver for the whole run makes each process start cheap.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
# Start Wine's own service processes now, detached from any test's output.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build/native --output-on-failure -j2 --timeout 900 "$@"
