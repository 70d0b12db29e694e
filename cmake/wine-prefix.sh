#!/usr/bin/env bash
# start: creates the prefix if needed and starts a wineserver and Wine's system processes,
#        all detached from the caller's output, so that later programs start in well under
#        a second and nothing holds the test runner's pipes. The server ends by itself
#        30 seconds after the last program exits, so an interrupted run leaves none behind.
# stop:  ends the prefix's wineserver and its processes.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
case ${1:-} in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -p30 </dev/null >/dev/null 2>&1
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
