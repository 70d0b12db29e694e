#!/usr/bin/env bash
# blockhost check's machine-readable results as CI tools read them: JUnit XML and JSON for
# temrix, kelvaro and the broken block, parsed by Python's XML and JSON readers and held
# against the text output; and info --json.
set -euo pipefail
bin=$1 source_dir=$2 work=$3
blockhost() { "$source_dir/cmake/wine-run.sh" "$bin/blockhost.exe" "$@"; }
rm -rf "$work" && mkdir -p "$work"
for block in temrix kelvaro broken_block; do
  dll=$bin/$block.dll
  blockhost check "$dll" >"$work/$block.txt" || true
  blockhost check --json --junit "$work/$block.xml" "$dll" >"$work/$block.json" \
    2>"$work/$block.verdict" || true
  blockhost info --json "$dll" >"$work/$block.info.json"
done
exec python3 "$source_dir/tests/wine/check_reports_check.py" "$work"
