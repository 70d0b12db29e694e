#!/usr/bin/env bash
# Builds the release: build/dist/<name>-<version>-win32.zip holds the stripped DLLs and
# blockhost.exe, the README for Windows users and the examples; <name>-<version>-win32-debug.zip
# holds their debug information, which each stripped binary names through a debug link, so a
# crash report can still be read. The build uses only the compilers (no test tools), and the
# same commit gives the same zips, byte for byte: reproducible binaries, members in sorted
# order, every member dated at the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DBLOCKS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
name=$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$PWD/$build/stage debug=$PWD/$build/debug dist=$PWD/build/dist
rm -rf "$stage" "$debug"
cmake --install "$build" --prefix "$stage" >/dev/null
tools/pack-zips.sh "$stage" "$debug" "$dist" "$name" "$version"
