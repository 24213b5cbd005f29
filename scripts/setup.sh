#!/usr/bin/env bash
# Idempotent machine and build-tree set-up. Safe to run again: every step
# checks first and skips what is already done.
#   - Debian packages (cross compiler, Wine 32-bit, Xvfb, cmake, test and tool libraries;
#     libcrypto for the tools' signature reader, openssl and osslsigncode for the signing tests)
#   - liblzma for i686-w64-mingw32 from Debian's xz-utils source, decoder only, static
#     (the tools' setup reader, which the unit tests compare with the runtime)
#   - LzmaDec, the runtime's decoder, from Debian's 7zip source
#   - LzmaEnc, the tools' encoder (native, match finder on its own threads), from the same source
#   - GoogleTest for i686-w64-mingw32 from Debian's googletest sources
#   - one Wine prefix for the tests (null graphics driver, no X needed)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# The build trees and the Wine prefix live under SATCHEL_BUILD (default
# build/), the third-party builds under SATCHEL_CACHE (default build/cache).
BUILD=${SATCHEL_BUILD:-$ROOT/build}
CACHE=${SATCHEL_CACHE:-$BUILD/cache}
LOGS=$CACHE/logs
mkdir -p "$CACHE"
log() { printf '[setup] %s\n' "$*"; }
# Runs one step with its output kept in $LOGS/NAME.log; when it fails, the
# log's tail is printed and the set-up stops.
step() {
  local name=$1 file="$LOGS/$1.log"
  shift
  mkdir -p "$LOGS"
  if ! "$@" >"$file" 2>&1; then
    echo "setup: step '$name' failed; the last lines of $file:" >&2
    tail -n 40 "$file" >&2
    exit 1
  fi
}

PKGS="g++-mingw-w64-i686 wine wine32:i386 xvfb xauth cmake ninja-build googletest libgtest-dev
      liblzma-dev xz-utils nlohmann-json3-dev libcli11-dev dpkg-dev python3 locales
      fonts-wqy-microhei libssl-dev openssl osslsigncode strace"

need_pkgs=0
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || { need_pkgs=1; break; }
done
need_src=0
grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list || need_src=1

if [ $need_pkgs = 1 ] || [ $need_src = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "setup: run as root to install packages" >&2; exit 1; }
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "enabling the i386 architecture"
    dpkg --add-architecture i386
  fi
  if [ $need_src = 1 ]; then
    log "adding deb-src entries"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/satchel-src.list
    fi
  fi
  log "installing packages"
  step apt-update apt-get update -qq
  # shellcheck disable=SC2086  # the packages are words
  step apt-install env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $PKGS
fi

MINGW=i686-w64-mingw32
CXX_WIN=$MINGW-g++-posix
CC_WIN=$MINGW-gcc-posix

# ---------------------------------------------------------------- liblzma (decoder only)
LZMA_PREFIX=$CACHE/lzma-$MINGW
if [ ! -f "$LZMA_PREFIX/lib/liblzma.a" ]; then
  log "building liblzma for $MINGW from Debian's xz-utils source"
  rm -rf "$CACHE/xz-src" && mkdir -p "$CACHE/xz-src"
  # apt-get source unpacks the .dsc with Debian's patches applied (dpkg-source -x)
  (cd "$CACHE/xz-src" && step xz-source apt-get source -qq xz-utils)
  src=$(find "$CACHE/xz-src" -mindepth 1 -maxdepth 1 -type d -name 'xz-utils-*' | head -n1)
  [ -n "$src" ] || { echo "setup: xz-utils source not unpacked" >&2; exit 1; }
  # -O2 over -Os, measured with bench/payload.py (268 MB of items, under Wine,
  # best of 3): decoding 65 vs 57 MB/s; the decoder costs 12.8 vs 9.2 KB of
  # the stripped runtime. Unwind tables are dropped: 2.4 KB the runtime never
  # uses (it has no exceptions). Without --enable-small: 27.6 KB (-O2), not faster.
  (cd "$src" && step xz-configure env CFLAGS="${SATCHEL_LZMA_CFLAGS:--O2} -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections" \
     ./configure --host=$MINGW --prefix="$LZMA_PREFIX" CC=$CC_WIN \
       --disable-shared --enable-static --disable-encoders --enable-decoders=lzma1 \
       --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-scripts \
       --disable-lzma-links --disable-doc --disable-nls --disable-threads \
       --enable-small --disable-microlzma --disable-lzip-decoder \
       --enable-checks=crc32 --enable-match-finders=)
  step xz-make make -j"$(nproc)" -C "$src/src/liblzma"
  step xz-install make -C "$src/src/liblzma" install
  rm -rf "$CACHE/xz-src"
fi

# ---------------------------------------------------------------- LzmaDec (the runtime's decoder)
# The runtime decodes with 7-Zip's LzmaDec.c (public domain), taken from
# Debian's 7zip source package: against the liblzma build above it decodes
# faster and is smaller (bench/decoders.py measures both side by side).
# Only the decoder's own files are kept; the rest of the source is removed.
# Nearly all of the decoder's time goes to one function, its decoding loop
# (LzmaDec_DecodeReal_3): that function is built for speed, the rest for
# size. bench/decoders.py and a sweep of gcc's options on the payload of
# bench/peers.py: the loop at -O2 with one register-allocation region decodes
# about 6% faster than at -Os; the whole file at -O2 would cost 2 KB, the loop
# alone costs 1 KB of the runtime's 64 KB budget.
#  - LzmaDec.c at LZMADEC_CFLAGS with Z7_LZMA_DEC_OPT, the switch the source
#    has for a decoding loop from elsewhere: it leaves the loop external;
#  - a one-line file that includes LzmaDec.c and takes the loop's address,
#    at LZMADEC_LOOP_CFLAGS; every symbol of it but the loop is made local,
#    so that its own copies of the other functions neither clash with the
#    first object nor survive the runtime's --gc-sections.
LZMADEC_PREFIX=$CACHE/lzmadec-$MINGW
LZMADEC_CFLAGS=${SATCHEL_LZMADEC_CFLAGS:--Os}
LZMADEC_LOOP_CFLAGS=${SATCHEL_LZMADEC_LOOP_CFLAGS:--O2 -fira-region=one}
LZMADEC_STAMP="$LZMADEC_CFLAGS; loop: $LZMADEC_LOOP_CFLAGS"
if [ ! -f "$LZMADEC_PREFIX/lib/liblzmadec.a" ] || [ "$(cat "$LZMADEC_PREFIX/cflags" 2>/dev/null)" != "$LZMADEC_STAMP" ]; then
  log "building LzmaDec for $MINGW from Debian's 7zip source ($LZMADEC_STAMP)"
  if [ ! -f "$LZMADEC_PREFIX/src/LzmaDec.c" ]; then
    rm -rf "$CACHE/7zip-src" && mkdir -p "$CACHE/7zip-src"
    (cd "$CACHE/7zip-src" && step 7zip-source apt-get source -qq 7zip)
    src=$(find "$CACHE/7zip-src" -mindepth 1 -maxdepth 1 -type d -name '7zip-*' | head -n1)
    [ -n "$src" ] && [ -f "$src/C/LzmaDec.c" ] || { echo "setup: 7zip source not unpacked" >&2; exit 1; }
    rm -rf "$LZMADEC_PREFIX" && mkdir -p "$LZMADEC_PREFIX/src" "$LZMADEC_PREFIX/include" "$LZMADEC_PREFIX/lib"
    for f in LzmaDec.c LzmaDec.h 7zTypes.h 7zWindows.h Compiler.h Precomp.h; do
      [ -f "$src/C/$f" ] && cp "$src/C/$f" "$LZMADEC_PREFIX/src/"
    done
    rm -rf "$CACHE/7zip-src"
  fi
  rm -f "$LZMADEC_PREFIX/lib/liblzmadec.a"
  lib=$LZMADEC_PREFIX/lib
  # Unwind tables dropped as for liblzma: the runtime has no exceptions.
  common="-fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections"
  # shellcheck disable=SC2086  # the flags are words
  step lzmadec-compile $CC_WIN $LZMADEC_CFLAGS $common -DZ7_LZMA_DEC_OPT -c "$LZMADEC_PREFIX/src/LzmaDec.c" -o "$lib/LzmaDec.o"
  printf '#include "LzmaDec.c"\nint (*const LzmaDec_LoopAddress)(CLzmaDec *, SizeT, const Byte *) = LZMA_DECODE_REAL;\n' \
    > "$lib/LzmaDecLoop.c"
  # shellcheck disable=SC2086
  step lzmadec-loop-compile $CC_WIN $LZMADEC_LOOP_CFLAGS $common -I "$LZMADEC_PREFIX/src" -c "$lib/LzmaDecLoop.c" -o "$lib/LzmaDecLoop.o"
  $MINGW-objcopy --keep-global-symbol=_LzmaDec_LoopAddress "$lib/LzmaDecLoop.o"
  $MINGW-objcopy --globalize-symbol=_LzmaDec_DecodeReal_3 --localize-symbol=_LzmaDec_LoopAddress "$lib/LzmaDecLoop.o"
  # grep reads all of nm's output: -q could end the pipe early, which pipefail reports.
  $MINGW-nm "$lib/LzmaDecLoop.o" | grep ' T _LzmaDec_DecodeReal_3$' >/dev/null \
    || { echo "setup: LzmaDec's decoding loop not found in its own object" >&2; exit 1; }
  $MINGW-ar rcs "$lib/liblzmadec.a" "$lib/LzmaDec.o" "$lib/LzmaDecLoop.o"
  rm -f "$lib/LzmaDec.o" "$lib/LzmaDecLoop.o" "$lib/LzmaDecLoop.c"
  cp "$LZMADEC_PREFIX/src/LzmaDec.h" "$LZMADEC_PREFIX/src/7zTypes.h" "$LZMADEC_PREFIX/include/"
  printf '%s' "$LZMADEC_STAMP" > "$LZMADEC_PREFIX/cflags"
fi

# ---------------------------------------------------------------- LzmaEnc, the tools' encoder (native)
# The same source's LZMA encoder, built for the tools: its match finder runs
# on threads of its own (LzFindMt.c, Threads.c), so a build keeps both
# processors busy. Only the encoder's files are kept, as for the decoder.
LZMAENC_PREFIX=$CACHE/lzmaenc-native
LZMAENC_UNITS="LzmaEnc LzFind LzFindMt LzFindOpt Threads CpuArch"
LZMAENC_HEADERS="LzmaEnc.h LzFind.h LzFindMt.h LzHash.h Threads.h CpuArch.h 7zTypes.h 7zWindows.h Compiler.h Precomp.h"
if [ ! -f "$LZMAENC_PREFIX/lib/liblzmaenc.a" ]; then
  log "building LzmaEnc (native, multithreaded match finder) from Debian's 7zip source"
  if [ ! -f "$LZMAENC_PREFIX/src/LzmaEnc.c" ]; then
    rm -rf "$CACHE/7zip-src" && mkdir -p "$CACHE/7zip-src"
    (cd "$CACHE/7zip-src" && step 7zip-source-enc apt-get source -qq 7zip)
    src=$(find "$CACHE/7zip-src" -mindepth 1 -maxdepth 1 -type d -name '7zip-*' | head -n1)
    [ -n "$src" ] && [ -f "$src/C/LzmaEnc.c" ] || { echo "setup: 7zip source not unpacked" >&2; exit 1; }
    rm -rf "$LZMAENC_PREFIX" && mkdir -p "$LZMAENC_PREFIX/src"
    for f in $LZMAENC_UNITS; do cp "$src/C/$f.c" "$LZMAENC_PREFIX/src/"; done
    for f in $LZMAENC_HEADERS; do cp "$src/C/$f" "$LZMAENC_PREFIX/src/"; done
    rm -rf "$CACHE/7zip-src"
  fi
  mkdir -p "$LZMAENC_PREFIX/lib" "$LZMAENC_PREFIX/include" "$LZMAENC_PREFIX/obj"
  for f in $LZMAENC_UNITS; do
    step "lzmaenc-$f" cc -O2 -fPIC -pthread -c "$LZMAENC_PREFIX/src/$f.c" -o "$LZMAENC_PREFIX/obj/$f.o"
  done
  rm -f "$LZMAENC_PREFIX/lib/liblzmaenc.a.tmp"
  ar rcs "$LZMAENC_PREFIX/lib/liblzmaenc.a.tmp" "$LZMAENC_PREFIX"/obj/*.o
  cp "$LZMAENC_PREFIX/src/LzmaEnc.h" "$LZMAENC_PREFIX/src/7zTypes.h" "$LZMAENC_PREFIX/include/"
  rm -rf "$LZMAENC_PREFIX/obj"
  mv "$LZMAENC_PREFIX/lib/liblzmaenc.a.tmp" "$LZMAENC_PREFIX/lib/liblzmaenc.a"
fi

# ---------------------------------------------------------------- GoogleTest for mingw
GTEST_PREFIX=$CACHE/gtest-$MINGW
if [ ! -f "$GTEST_PREFIX/lib/libgtest.a" ]; then
  log "building GoogleTest for $MINGW"
  rm -rf "$CACHE/gtest-build"
  step gtest-configure cmake -S /usr/src/googletest -B "$CACHE/gtest-build" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC_WIN -DCMAKE_CXX_COMPILER=$CXX_WIN \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON \
    -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX"
  step gtest-make cmake --build "$CACHE/gtest-build"
  step gtest-install cmake --install "$CACHE/gtest-build"
  rm -rf "$CACHE/gtest-build"
fi

# ---------------------------------------------------------------- a third-party Windows program
# The product tests package a real program written elsewhere: the 32-bit
# 7za.exe console archiver that the npm package 7zip-bin ships (pinned).
SEVENZIP_BIN=$CACHE/npm/node_modules/7zip-bin/win/ia32/7za.exe
if [ ! -f "$SEVENZIP_BIN" ]; then
  log "installing the npm package 7zip-bin (a Windows program for the product tests)"
  # Any npm will do (a machine may have one from elsewhere, which Debian's would conflict with).
  if ! command -v npm >/dev/null; then
    [ "$(id -u)" = 0 ] || { echo "setup: run as root to install npm" >&2; exit 1; }
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  mkdir -p "$CACHE/npm"
  npm install --prefix "$CACHE/npm" --no-audit --no-fund --no-save --loglevel=error 7zip-bin@5.2.0 >/dev/null
  [ -f "$SEVENZIP_BIN" ] || { echo "setup: 7zip-bin has no win/ia32/7za.exe" >&2; exit 1; }
fi

# ---------------------------------------------------------------- Wine prefix
# Its logs stay with the tree it belongs to.
LOGS=$BUILD/logs
mkdir -p "$LOGS"  # also the prefix's parent
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.satchel-ready" ]; then
  log "creating the Wine prefix"
  rm -rf "$WINEPREFIX"
  # wineboot reports problems that do not matter here; the next step tells.
  wineboot -i >"$LOGS/wineboot.log" 2>&1 || true
  step wine-graphics wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wineserver -k 2>/dev/null; wineserver -w  # the registry reaches the disk as the server ends
  touch "$WINEPREFIX/.satchel-ready"
fi
if [ ! -f "$WINEPREFIX/.satchel-no-debugger" ]; then
  # A crash in a test must end the process at once with a failure, not wait
  # in Wine's debugger until the test's time-out.
  step wine-no-debugger wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /d 'cmd /c exit %ld %ld' /f
  wineserver -k 2>/dev/null; wineserver -w
  touch "$WINEPREFIX/.satchel-no-debugger"
fi
log "ready"
