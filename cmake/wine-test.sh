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

end_server() {
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
}

# A fresh clone of the template, then the program in it; its exit status.
run_in_fresh_prefix() {
  # A prefix left by an earlier run may still have a server: end it before the prefix goes.
  [ -d "$prefix" ] && end_server
  rm -rf "$prefix"
  mkdir -p "$prefix/drive_c/windows" "$prefix/work"
  (cd "$template" && tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
    --exclude=./.template-ready -cf - .) | tar -xf - -C "$prefix"
  cp -al "$template/drive_c/windows/system32" "$template/drive_c/windows/winsxs" \
    "$prefix/drive_c/windows/"
  local status=0
  if [[ $program == *.exe ]]; then
    (cd "$prefix/work" && wine "$program" "$@") || status=$?
  else
    (cd "$prefix/work" && "$program" "$@") || status=$?
  fi
  end_server
  return "$status"
}

status=0
run_in_fresh_prefix "$@" || status=$?
# A Windows program that crashes ends with its exception's code; a Unix signal is Wine's
# own process dying (seen once in hundreds of runs on a fully loaded machine, after the
# tests had passed): that run says nothing of the test, which runs once more.
if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
  echo "wine-test.sh: Wine itself ended by signal $((status - 128)); the test runs once more" >&2
  status=0
  run_in_fresh_prefix "$@" || status=$?
fi
[ "$status" -eq 0 ] && rm -rf "$prefix"
exit "$status"
