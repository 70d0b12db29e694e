#!/usr/bin/env bash
# Builds everything and runs every test: the native logic (plain and under ASan/UBSan) and
# the DLLs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
jobs=$(nproc)
for preset in native native-sanitize windows; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j 4
done
