#!/usr/bin/env bash
# check-reproducible.sh [BUILD]: the same commit must give the same shipped binaries (the
# two DLLs and blockhost.exe) wherever and whenever it is built. Builds them, without the
# test tools, from a copy of the sources in another folder, and compares their bytes with
# those of BUILD, a build tools/release.sh made (build/release: tools/test.sh passes the
# one it made); without BUILD, with a second copy built beside the first at the same time.
# Each copy is laid out as the release build is (the build folder inside the sources), so
# that only the folders' names differ. GoogleTest and Google Benchmark are hidden from the
# copies' builds: the shipped binaries need neither.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_copy() {  # build_copy FOLDER: the sources in FOLDER/src, built in FOLDER/src/build/release
  local src=$work/$1/src
  mkdir -p "$src"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$src"
  cmake --no-warn-unused-cli -S "$src" -B "$src/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -DBLOCKS_BUILD_TESTS=OFF \
    -DBLOCKS_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
  cmake --build "$src/build/release" -j "$(nproc)" >/dev/null
}
if [ $# -ge 1 ]; then
  reference=$1/bin
  build_copy "b/a longer folder"
else
  build_copy a &
  first=$!
  build_copy "b/a longer folder"
  wait "$first"
  reference=$work/a/src/build/release/bin
fi
status=0
for binary in temrix.dll kelvaro.dll blockhost.exe; do
  if cmp -s "$reference/$binary" "$work/b/a longer folder/src/build/release/bin/$binary"; then
    echo "reproducible: $binary"
  else
    echo "NOT reproducible: $binary differs between two builds of the same sources" >&2
    cmp -l "$reference/$binary" "$work/b/a longer folder/src/build/release/bin/$binary" | head -5 >&2 || true
    status=1
  fi
done
exit $status
