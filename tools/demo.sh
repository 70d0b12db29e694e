#!/usr/bin/env bash
# Builds the block DLLs and the host, and drives both blocks in the host under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target temrix blockdemo >/dev/null
export BLOCK_WINE_PREFIX=$PWD/build/windows/wine/demo LC_ALL=${LC_ALL:-C.UTF-8}
cmake/wine-prefix.sh start >/dev/null
trap 'cmake/wine-prefix.sh stop' EXIT
cmake/wine-run.sh build/windows/bin/blockdemo.exe build/windows/bin
