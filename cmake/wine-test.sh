#!/usr/bin/env bash
# wine-test.sh PROGRAM ARGUMENTS...: runs one test in a Wine prefix of its own, so that
# tests run side by side without sharing a wineserver, named objects, a temporary folder
# or a current folder. The prefix, BLOCK_WINE_TESTS/BLOCK_TEST_NAME (BLOCK_WINE_TESTS
# defaults to "tests" beside the template), is made afresh for each run as a clone of the
# template prefix BLOCK_WINE_TEMPLATE (cmake/wine-prefix.sh template): Wine's own DLLs,
# which it only reads, are hard links to the template's, everything else is copied. A
# PROGRAM ending in .exe runs under Wine; any other (a script) runs as it is, with
# BLOCK_WINE_PREFIX naming the prefix for its cmake/wine-run.sh calls. A test that passes
# has its prefix removed; a failed one keeps it for a look. BLOCK_TEST_PROGRAMS, when set,
# is a folder to take an .exe from instead of the one named (the release check runs the
# tests on the unpacked files).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
template=${BLOCK_WINE_TEMPLATE:?BLOCK_WINE_TEMPLATE names the template prefix}
prefix=${BLOCK_WINE_TESTS:-$(dirname "$template")/tests}/${BLOCK_TEST_NAME:?BLOCK_TEST_NAME names the test}
program=$1
shift
if [ -n "${BLOCK_TEST_PROGRAMS:-}" ] && [[ $program == *.exe ]]; then
  program=$BLOCK_TEST_PROGRAMS/$(basename "$program")
fi

if [ ! -f "$template/.template-ready" ]; then
  echo "wine-test.sh: no template prefix at $template (cmake/wine-prefix.sh template)" >&2
  exit 1
fi
export BLOCK_WINE_PREFIX=$prefix
source "$here/wine-env.sh"
# A prefix left by an earlier run may still have a server: end it before the prefix goes.
[ -d "$prefix" ] && { wineserver -k </dev/null >/dev/null 2>&1 || true; }
rm -rf "$prefix"
mkdir -p "$prefix/drive_c/windows" "$prefix/work"
(cd "$template" && tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
  --exclude=./.template-ready -cf - .) | tar -xf - -C "$prefix"
cp -al "$template/drive_c/windows/system32" "$template/drive_c/windows/winsxs" "$prefix/drive_c/windows/"

cd "$prefix/work"
if [[ $program == *.exe ]]; then
  wine "$program" "$@"
else
  "$program" "$@"
fi
status=$?
wineserver -k </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1
[ "$status" -eq 0 ] && rm -rf "$prefix"
exit "$status"
