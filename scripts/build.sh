#!/usr/bin/env bash
# Builds everything: the runtime and its unit tests (mingw), the native tools.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
# The native tree first: it makes the fixtures the Windows unit tests embed.
[ -f build/native/CMakeCache.txt ] || cmake -S . -B build/native "${GEN[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DSATCHEL_WIN_BUILD="$PWD/build/win" >/dev/null
cmake --build build/native
[ -f build/win/CMakeCache.txt ] || cmake -S . -B build/win "${GEN[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/win
