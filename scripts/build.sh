#!/usr/bin/env bash
# Builds everything: the runtime and its unit tests (mingw), the native tools.
# Each tree is configured every time (it is cheap), so a changed option or
# place always applies. Places: scripts/places.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# shellcheck source=scripts/places.sh
. scripts/places.sh
# The native tree first: it makes the fixtures the Windows unit tests embed.
# shellcheck disable=SC2046  # the generator is words or nothing
cmake -S . -B "$BUILD/native" $(generator "$BUILD/native") -DCMAKE_BUILD_TYPE=Release \
  -DSATCHEL_CACHE="$CACHE" -DSATCHEL_DIST="$DIST" -DSATCHEL_WIN_BUILD="$BUILD/win" \
  -DSATCHEL_ASAN_BUILD="$BUILD/asan" >/dev/null
cmake --build "$BUILD/native"
# The toolchain file only matters the first time; later runs pass it again
# harmlessly.
# shellcheck disable=SC2046
cmake -S . -B "$BUILD/win" $(generator "$BUILD/win") --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DSATCHEL_CACHE="$CACHE" -DSATCHEL_DIST="$DIST" -DSATCHEL_NATIVE_BUILD="$BUILD/native" \
  -DSATCHEL_MAKE_FIXTURES="$BUILD/native/tests/native/make_fixtures" >/dev/null
cmake --build "$BUILD/win"
