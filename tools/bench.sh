#!/usr/bin/env bash
# Runs the benchmarks: the native cycle paths (Google Benchmark), kelvaro's CalculateEx
# through the real DLL under Wine next to the cost of its two clock readings, blockhost's
# cost per cycle and per printed row against an unprinted cycle, and kelvaro's
# save next to the same platform calls made directly and to three profile writes straight
# into a store, with the midnight step of 50 instances; and the peak memory of a short and
# a 3-million-row blockhost comparison and of a run of the largest scenario; blockhost fuzz's
# calls per second, exploring against uniform, and the calls to the first finding of each
# planted fault; and check and fuzz with the block in a process of its own against
# --in-process, and fuzz of 8 libraries against one.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
build/native/bench/native_bench "$@"
export BLOCK_WINE_PREFIX=$PWD/build/windows/wine/bench
cmake/wine-prefix.sh start >/dev/null
trap 'cmake/wine-prefix.sh stop' EXIT
cmake/wine-run.sh build/windows/bin/wine_cycle_timing.exe
cmake/wine-run.sh build/windows/bin/wine_save_timing.exe
cmake/wine-run.sh build/windows/bin/wine_compare_memory.exe
cmake/wine-run.sh build/windows/bin/wine_fuzz_timing.exe
cmake/wine-run.sh build/windows/bin/wine_session_timing.exe
