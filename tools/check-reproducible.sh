#!/usr/bin/env bash
# Builds the shipped binaries (the two DLLs and blockhost.exe) from two copies of the
# sources in two different folders, without the test tools, and compares their bytes: the
# same commit must give the same files wherever and whenever it is built. GoogleTest and
# Google Benchmark are hidden from these builds: the shipped binaries need neither.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for copy in a "b/a longer folder"; do
  mkdir -p "$work/$copy/src"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/$copy/src"
  cmake --no-warn-unused-cli -S "$work/$copy/src" -B "$work/$copy/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/$copy/src/cmake/mingw-i686.cmake" -DBLOCKS_BUILD_TESTS=OFF \
    -DBLOCKS_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
  cmake --build "$work/$copy/build" -j "$(nproc)" >/dev/null
done
status=0
for binary in temrix.dll kelvaro.dll blockhost.exe; do
  if cmp -s "$work/a/build/bin/$binary" "$work/b/a longer folder/build/bin/$binary"; then
    echo "reproducible: $binary"
  else
    echo "NOT reproducible: $binary differs between two builds of the same sources" >&2
    cmp -l "$work/a/build/bin/$binary" "$work/b/a longer folder/build/bin/$binary" | head -5 >&2 || true
    status=1
  fi
done
exit $status
