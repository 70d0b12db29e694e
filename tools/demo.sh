#!/usr/bin/env bash
# The main job: builds the block DLLs and the console host, then runs the example
# scenarios in the host under Wine: temrix on a list of decimal hours, and kelvaro counting
# over two runs across midnight on a simulated clock. Shows the store file kelvaro wrote,
# then compares both runs with their committed reference traces.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target temrix kelvaro blockhost >/dev/null
export BLOCK_WINE_PREFIX=$PWD/build/windows/wine/demo LC_ALL=${LC_ALL:-C.UTF-8}
cmake/wine-prefix.sh start >/dev/null
trap 'cmake/wine-prefix.sh stop' EXIT
bin=build/windows/bin
store=build/demo-store
rm -rf "$store"  # the first run starts from an empty store

echo "== temrix: examples/temrix-hours.scenario"
cmake/wine-run.sh $bin/blockhost.exe run $bin/temrix.dll examples/temrix-hours.scenario
echo
echo "== kelvaro: examples/kelvaro-counter.scenario (stores in $store)"
cmake/wine-run.sh $bin/blockhost.exe run --store-dir "$store" $bin/kelvaro.dll \
  examples/kelvaro-counter.scenario
echo
echo "== the store kelvaro wrote: $store/Data/BetriebsStdP1.ini"
tr -d '\r' <"$store/Data/BetriebsStdP1.ini"
echo
echo "== both examples against their reference traces"
cmake/wine-run.sh $bin/blockhost.exe run --compare examples/temrix-hours.trace.csv \
  $bin/temrix.dll examples/temrix-hours.scenario 2>/dev/null
cmake/wine-run.sh $bin/blockhost.exe run --store-dir "$store" --fresh-store \
  --compare examples/kelvaro-counter.trace.csv $bin/kelvaro.dll \
  examples/kelvaro-counter.scenario 2>/dev/null
