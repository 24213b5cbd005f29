#!/usr/bin/env bash
# tests/fuzz/run.sh SECONDS [DRIVER...]: builds the fuzz drivers (clang,
# libFuzzer, ASan, UBSan) in build/fuzz and runs each DRIVER for SECONDS on
# one core, one after the other; prints executions, executions per second and
# findings. Drivers: mksetup_json mksetup_raw setupinfo_stream setupinfo_raw
# (default: all). Corpora grow in build/fuzz/corpus/DRIVER; findings (crash-,
# leak-, timeout-, oom- files) land in build/fuzz/findings/DRIVER: each one
# becomes a regression case in tests/native/test_hostile.cpp.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
drivers=("$@")
[ ${#drivers[@]} -gt 0 ] || drivers=(mksetup_json mksetup_raw setupinfo_stream setupinfo_raw)
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
[ -f build/fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build/fuzz "${GEN[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSATCHEL_FUZZ=ON >/dev/null
cmake --build build/fuzz >/dev/null
[ -x dist/mksetup ] || bash scripts/build.sh >/dev/null
python3 tests/fuzz/seeds.py dist/mksetup build/fuzz/seeds
for driver in "${drivers[@]}"; do
  case $driver in
    mksetup_*) seeds=descriptions ;;
    setupinfo_stream) seeds=streams ;;
    *) seeds=setups ;;
  esac
  corpus=build/fuzz/corpus/$driver findings=build/fuzz/findings/$driver
  mkdir -p "$corpus" "$findings"
  cp -n build/fuzz/seeds/$seeds/* "$corpus"/ 2>/dev/null || true
  log=build/fuzz/$driver.log
  # -fork keeps going after a finding; each child is one process on one core.
  nice build/fuzz/tests/fuzz/fuzz_$driver "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$log" 2>&1 || true
  runs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true) | awk '{s+=$2} END{print s+0}')
  if [ "$runs" -eq 0 ]; then runs=$( (grep -o '^#[0-9]*' "$log" || echo '#0') | tail -1 | tr -d '#'); fi
  found=$(find "$findings" -type f | wc -l)
  echo "$driver: $runs executions in ${seconds} s, $((runs / seconds)) per second, $found findings, corpus $(ls "$corpus" | wc -l)"
done
