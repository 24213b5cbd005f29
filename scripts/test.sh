#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests under Wine, native tool
# tests (plain and under sanitizers) and end-to-end setups under Wine, in one
# CTest run. The trees and the Wine prefix are under SATCHEL_BUILD (default
# build/), as scripts/build.sh makes them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD=${SATCHEL_BUILD:-$PWD/build}
# shellcheck source=scripts/places.sh
. scripts/places.sh
# The tools once more with AddressSanitizer and UndefinedBehaviorSanitizer:
# their tests run as tools.asan.*, so a memory error fails the run.
# shellcheck disable=SC2046  # the generator is words or nothing
cmake -S . -B "$BUILD/asan" $(generator "$BUILD/asan") -DSATCHEL_DIST="$DIST" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSATCHEL_SANITIZE=ON >/dev/null
cmake --build "$BUILD/asan"
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One persistent wineserver for the whole run makes each process start cheap.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
# Start Wine's own service processes now, detached from any test's output.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir "$BUILD/native" --output-on-failure -j2 --timeout 900 "$@"
