#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the native logic (plain
# and under ASan/UBSan), the DLLs under Wine, the release zip as a Windows user unpacks it
# (the DLL tests again, on the stripped files), and two builds in two folders compared byte
# for byte. Ends with one line "N passed, M failed": every CTest test counts as one, and
# each of the format, package and reproducibility checks as one.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
passed=0
failed=0
verdict() {
  local status=$?
  # A step that stopped the script before it was counted failed.
  if [ "$status" -ne 0 ] && [ "${counted:-yes}" = no ]; then failed=$((failed + 1)); fi
  echo "$passed passed, $failed failed"
}
trap verdict EXIT
# check NAME COMMAND...: one check, counted; the script stops at a failure.
check() {
  local name=$1
  shift
  echo "== $name"
  counted=no
  "$@"
  counted=yes
  passed=$((passed + 1))
}
# ctest_counted PRESET: the preset's CTest tests, each counted.
ctest_counted() {
  local log
  log=$(mktemp)
  counted=no
  local status=0
  ctest --preset "$1" -j 4 2>&1 | tee "$log" || status=$?
  local total failing
  total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
  failing=$(sed -n 's/.*, \([0-9][0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  rm -f "$log"
  counted=yes
  passed=$((passed + ${total:-0} - ${failing:-0}))
  failed=$((failed + ${failing:-0}))
  if [ "$status" -ne 0 ] && [ -z "$failing" ]; then failed=$((failed + 1)); fi
  return "$status"
}
check format tools/check-format.sh
jobs=$(nproc)
for preset in native native-sanitize windows; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  counted=no
  cmake --build --preset "$preset" -j "$jobs"
  ctest_counted "$preset"
done
check "release package" tools/check-package.sh
check "reproducible build" tools/check-reproducible.sh
