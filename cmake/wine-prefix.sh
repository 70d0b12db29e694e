#!/usr/bin/env bash
# start: creates the prefix if needed and starts a persistent wineserver and Wine's
#        system processes, all detached from the caller's output, so that later test
#        programs start in well under a second and nothing holds the test runner's pipes.
# stop:  ends the prefix's wineserver and its processes.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${BLOCK_WINE_PREFIX:-$PWD/wine/point}
export WINEDLLOVERRIDES="mscoree,mshtml="
case ${1:-} in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    echo "Wine prefix $WINEPREFIX ready (LC_ALL=${LC_ALL:-})"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
