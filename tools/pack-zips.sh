#!/usr/bin/env bash
# pack-zips.sh STAGE DEBUG DIST NAME VERSION: the release zips from an installed folder.
# Strips the binaries in STAGE, keeping their debug information in DEBUG (each stripped
# binary names its .debug file through a debug link), and zips both folders into
# DIST/NAME-VERSION-win32.zip and DIST/NAME-VERSION-win32-debug.zip: members in sorted
# order, every member dated at the commit of this source tree, no extra fields, so that the
# same binaries always give the same zips. Prints the two zips' paths. Used by
# tools/release.sh and by CPack (--target package), which so give the same bytes.
set -euo pipefail
stage=$1 debug=$2 dist=$3 name=$4 version=$5
source_dir=$(cd "$(dirname "$0")/.." && pwd)
objcopy=${OBJCOPY:-i686-w64-mingw32-objcopy}
# objcopy stamps every PE file it writes with this time (the linker writes none): 0, as
# the linked binaries have.
export SOURCE_DATE_EPOCH=0
mkdir -p "$debug" "$dist"
for binary in temrix.dll kelvaro.dll blockhost.exe; do
  "$objcopy" --only-keep-debug "$stage/$binary" "$debug/$binary.debug"
  (cd "$debug" && "$objcopy" --strip-all --add-gnu-debuglink="$binary.debug" "$stage/$binary")
done
date=$(cd "$source_dir" && TZ=UTC git log -1 --date=format-local:'%Y-%m-%d %H:%M:%S' --format=%cd 2>/dev/null || echo '2026-01-01 00:00:00')
zip_folder() {  # zip_folder FOLDER ZIP
  # Info-ZIP with -X stores no extra fields (owner, access and change times), and every
  # member is dated at the commit (zip dates are local times: UTC here).
  local list
  list=$(mktemp)
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$list" &&
    TZ=UTC xargs -d '\n' touch -d "$date" <"$list" &&
    rm -f "$2" && TZ=UTC zip -X -D -q "$2" -@ <"$list")
  rm -f "$list"
}
zip_folder "$stage" "$dist/$name-$version-win32.zip"
zip_folder "$debug" "$dist/$name-$version-win32-debug.zip"
echo "$dist/$name-$version-win32.zip"
echo "$dist/$name-$version-win32-debug.zip"
