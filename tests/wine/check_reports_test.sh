#!/usr/bin/env bash
# blockhost check's machine-readable results as CI tools read them: JUnit XML and JSON for
# temrix, kelvaro, the broken block and a hanging one, several libraries in one report, parsed by Python's XML and JSON readers and held
# against the text output; info --json; and both for a library path that is not ASCII.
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
# Several libraries in one report, one of them not there.
blockhost check --json --junit "$work/several.xml" "$bin/temrix.dll" "$bin/broken_block.dll" \
  "$work/missing.dll" >"$work/several.json" 2>"$work/several.verdict" || true
# A block that hangs in Calculate: the checks it keeps from running are skipped in every form.
blockhost check --timeout 1 "$bin/faulty_hang.dll" >"$work/faulty_hang.txt" || true
blockhost check --timeout 1 --json --junit "$work/faulty_hang.xml" "$bin/faulty_hang.dll" \
  >"$work/faulty_hang.json" 2>"$work/faulty_hang.verdict" || true
blockhost info --json "$bin/faulty_hang.dll" >"$work/faulty_hang.info.json"
# fuzz and run --compare reports: a block with findings and one without, a trace that
# matches its reference and one that does not.
for block in faulty_nan_access_violation temrix; do
  blockhost fuzz --calls 100 --json --junit "$work/fuzz_$block.xml" "$bin/$block.dll" \
    >"$work/fuzz_$block.json" 2>/dev/null || true
done
blockhost fuzz --calls 100 --json --junit "$work/fuzz_several.xml" "$bin/temrix.dll" \
  "$bin/faulty_nan_access_violation.dll" >"$work/fuzz_several.json" 2>/dev/null || true
sed 's/0\.7,0,42,0/0.7,0,41,0/' "$source_dir/examples/temrix-hours.trace.csv" >"$work/changed.trace.csv"
for reference in "$source_dir/examples/temrix-hours.trace.csv" "$work/changed.trace.csv"; do
  name=$(basename "$reference" .trace.csv)
  blockhost run --json --junit "$work/compare_$name.xml" --compare "$reference" \
    "$bin/temrix.dll" "$source_dir/examples/temrix-hours.scenario" \
    >"$work/compare_$name.json" 2>/dev/null || true
done
# Two blocks compared with references of the same name, as two CI jobs have them: their
# JUnit files merged must keep the blocks apart.
for example in temrix-hours kelvaro-counter; do
  block=${example%-*} scenario=$source_dir/examples/$example.scenario
  mkdir -p "$work/$block-job"
  cp "$source_dir/examples/$example.trace.csv" "$work/$block-job/expected.csv"
  blockhost run --junit "$work/$block-job/junit.xml" --compare "$work/$block-job/expected.csv" \
    --store-dir "$work/$block-job" --fresh-store "$bin/$block.dll" "$scenario" \
    >/dev/null 2>&1 || true
done
# A library path that is not ASCII: the reports must stay valid UTF-8.
mkdir -p "$work/prüf"
cp "$bin/temrix.dll" "$work/prüf/temrix.dll"
blockhost check --json --junit "$work/non_ascii.xml" "$work/prüf/temrix.dll" \
  >"$work/non_ascii.json" 2>/dev/null
blockhost info --json "$work/prüf/temrix.dll" >"$work/non_ascii.info.json"
# Messages that name such a path: a DLL that is not there, a scenario that cannot be read,
# a JUnit file that cannot be written, a reference that differs.
printf '[setup]\n[steps]\n2 hDez=1.5\n' >"$work/prüf/short.scenario"
printf 'run,cycle,time,hDez,h,m,s,status\n' >"$work/prüf/other.trace.csv"
{
  blockhost check "$work/prüf/missing.dll" || true
  blockhost run "$work/prüf/temrix.dll" "$work/prüf/none.scenario" || true
  blockhost check --junit "$work/prüf" "$work/prüf/temrix.dll" >/dev/null || true
  blockhost run --compare "$work/prüf/other.trace.csv" "$work/prüf/temrix.dll" \
    "$work/prüf/short.scenario" || true
} >"$work/non_ascii.messages" 2>&1
exec python3 "$source_dir/tests/wine/check_reports_check.py" "$work"
