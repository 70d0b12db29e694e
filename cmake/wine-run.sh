#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix inside the build tree.
# BLOCK_WINE_PREFIX picks the prefix (default: <cwd>/wine/point). A prefix takes its
# locale from LC_ALL when its wineserver starts and keeps it while that server runs.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${BLOCK_WINE_PREFIX:-$PWD/wine/point}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
exec wine "$@"
