#!/usr/bin/env bash
# The main job: set up, build the runtime and tools, build the example setup
# and run it under Wine through its wizard (under Xvfb, screenshots of each
# page under build/demo/screens/), then show what it did; uninstall it
# silently and through the uninstaller's wizard, showing the tree gone.
#   bash scripts/demo.sh            the wizard
#   bash scripts/demo.sh --silent   the same setup with /S, no window
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "== dist/runtime.exe: $(stat -c %s dist/runtime.exe) bytes"
if [ "${1:-}" = "--silent" ]; then
  WINEPREFIX=$PWD/build/wineprefix python3 scripts/demo.py --silent
  exit
fi
# The tests' prefix draws nothing (null driver); the wizard's screenshots need
# one that draws through X: a copy of it, made once.
SCREEN_PREFIX=$PWD/build/wineprefix-x11
if [ ! -f "$SCREEN_PREFIX/.satchel-x11" ]; then
  rm -rf "$SCREEN_PREFIX"
  cp -a build/wineprefix "$SCREEN_PREFIX"
  rm -f "$SCREEN_PREFIX"/.satchel-*
  WINEPREFIX=$SCREEN_PREFIX wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
  WINEPREFIX=$SCREEN_PREFIX wineserver -w
  touch "$SCREEN_PREFIX/.satchel-x11"
fi
status=0
WINEPREFIX=$SCREEN_PREFIX xvfb-run -a -s "-screen 0 1024x768x24" python3 scripts/demo.py || status=$?
WINEPREFIX=$SCREEN_PREFIX wineserver -k 2>/dev/null || true
exit $status
