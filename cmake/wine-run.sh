#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix of cmake/wine-env.sh.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
mkdir -p "$WINEPREFIX"
exec wine "$@"
