#!/usr/bin/env bash
# start:    creates the prefix if needed and starts a wineserver and Wine's system processes,
#           all detached from the caller's output, so that later programs start in well
#           under a second and nothing holds the test runner's pipes. The server ends by
#           itself 30 seconds after the last program exits, so an interrupted run leaves
#           none behind.
# stop:     ends the prefix's wineserver and its processes.
# template: makes the prefix once as the template that the tests' prefixes are cloned from
#           (cmake/wine-test.sh), and stops its server; a template already made is kept.
#           Several callers at once make it once.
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
  template)
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    # The mark is written last: a template whose making was interrupted is made again.
    if [ ! -f "$WINEPREFIX/.template-ready" ]; then
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      wine wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.template-ready"
    fi
    echo "Wine template prefix $WINEPREFIX ready"
    ;;
  *)
    echo "usage: $0 start|stop|template" >&2
    exit 2
    ;;
esac
