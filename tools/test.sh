#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the native logic (plain
# and under ASan/UBSan), the DLLs under Wine, the release zip as a Windows user unpacks it
# (the DLL tests again, on the stripped files), and two builds in two folders compared byte
# for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
echo "== format"
tools/check-format.sh
jobs=$(nproc)
for preset in native native-sanitize windows; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j 4
done
echo "== release package"
tools/check-package.sh
echo "== reproducible build"
tools/check-reproducible.sh
