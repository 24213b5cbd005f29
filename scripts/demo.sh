#!/usr/bin/env bash
# The main job: set up, build the runtime and tools, build the example setup
# and run it under Wine, then show what it did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export WINEPREFIX=$PWD/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "== dist/runtime.exe: $(stat -c %s dist/runtime.exe) bytes"
python3 scripts/demo.py
