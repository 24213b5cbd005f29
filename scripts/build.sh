#!/usr/bin/env bash
# Builds everything: the runtime and its unit tests (mingw), the native tools.
# Each tree is configured every time (cheap), so a changed option or cache
# path always applies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
CACHE=${SATCHEL_CACHE:-$PWD/build/cache}
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
# A tree made by another generator keeps it: cmake refuses to switch.
generator() { [ -f "$1/CMakeCache.txt" ] && return; echo "${GEN[@]}"; }
# The native tree first: it makes the fixtures the Windows unit tests embed.
# shellcheck disable=SC2046  # the generator is words or nothing
cmake -S . -B build/native $(generator build/native) -DSATCHEL_CACHE="$CACHE" \
  -DCMAKE_BUILD_TYPE=Release -DSATCHEL_WIN_BUILD="$PWD/build/win" >/dev/null
cmake --build build/native
# shellcheck disable=SC2046
cmake -S . -B build/win $(generator build/win) --no-warn-unused-cli -DSATCHEL_CACHE="$CACHE" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DSATCHEL_MAKE_FIXTURES="$PWD/build/native/tests/native/make_fixtures" >/dev/null
cmake --build build/win
