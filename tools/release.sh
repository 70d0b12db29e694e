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
objcopy=${OBJCOPY:-i686-w64-mingw32-objcopy}
# objcopy stamps every PE file it writes with this time (the linker writes none): 0, as
# the linked binaries have.
export SOURCE_DATE_EPOCH=0
stage=$PWD/$build/stage debug=$PWD/$build/debug dist=$PWD/build/dist
rm -rf "$stage" "$debug"
mkdir -p "$debug" "$dist"
cmake --install "$build" --prefix "$stage" >/dev/null
for binary in temrix.dll kelvaro.dll blockhost.exe; do
  "$objcopy" --only-keep-debug "$stage/$binary" "$debug/$binary.debug"
  (cd "$debug" && "$objcopy" --strip-all --add-gnu-debuglink="$binary.debug" "$stage/$binary")
done
date=$(TZ=UTC git log -1 --date=format-local:'%Y-%m-%d %H:%M:%S' --format=%cd 2>/dev/null || echo '2026-01-01 00:00:00')
zip_folder() {  # zip_folder FOLDER ZIP
  # Info-ZIP with -X stores no extra fields (owner, access and change times), and every
  # member is dated at the commit (zip dates are local times: UTC here).
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$1.files" &&
    TZ=UTC xargs -d '\n' touch -d "$date" <"$1.files" &&
    rm -f "$2" && TZ=UTC zip -X -D -q "$2" -@ <"$1.files")
}
zip_folder "$stage" "$dist/$name-$version-win32.zip"
zip_folder "$debug" "$dist/$name-$version-win32-debug.zip"
echo "$dist/$name-$version-win32.zip"
echo "$dist/$name-$version-win32-debug.zip"
