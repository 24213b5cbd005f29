# Sourced by build.sh and test.sh: where the trees and what they make go.
#   SATCHEL_BUILD  the build trees (native, win, asan) and the Wine prefix; default build/
#   SATCHEL_CACHE  the third-party builds; default $SATCHEL_BUILD/cache
#   SATCHEL_DIST   the runtime and the tools; default dist/, or $SATCHEL_BUILD/dist
#                  when SATCHEL_BUILD is given (a tree elsewhere leaves the checkout alone)
BUILD=${SATCHEL_BUILD:-$PWD/build}
CACHE=${SATCHEL_CACHE:-$BUILD/cache}
if [ -n "${SATCHEL_BUILD:-}" ]; then DIST=${SATCHEL_DIST:-$BUILD/dist}; else DIST=${SATCHEL_DIST:-$PWD/dist}; fi
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
# A tree keeps the generator it was made with: cmake refuses to switch.
generator() { [ -f "$1/CMakeCache.txt" ] && return; echo "${GEN[@]}"; }
