#!/usr/bin/env bash
# The CSV traces of both examples as a CSV reader sees them: blockhost.exe writes them
# under Wine, Python's csv module reads them back.
set -euo pipefail
bin=$1 source_dir=$2 work=$3
run() { "$source_dir/cmake/wine-run.sh" "$bin/blockhost.exe" run "$@"; }
rm -rf "$work" && mkdir -p "$work"
run --csv -o "$work/temrix.csv" "$bin/temrix.dll" "$source_dir/examples/temrix-hours.scenario" 2>/dev/null
run --csv --exact -o "$work/temrix-exact.csv" "$bin/temrix.dll" \
  "$source_dir/examples/temrix-hours.scenario" 2>/dev/null
run --csv --store-dir "$work/store" --fresh-store -o "$work/kelvaro.csv" "$bin/kelvaro.dll" \
  "$source_dir/examples/kelvaro-counter.scenario" 2>/dev/null
run --csv --mark-columns --store-dir "$work/store" --fresh-store -o "$work/kelvaro-marked.csv" \
  "$bin/kelvaro.dll" "$source_dir/examples/kelvaro-counter.scenario" 2>/dev/null
exec python3 "$source_dir/tests/wine/trace_csv_check.py" "$work"
