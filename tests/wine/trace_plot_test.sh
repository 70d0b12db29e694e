#!/usr/bin/env bash
# run --plot's pictures read as XML by Python and held against the CSV trace of the same
# run: the kelvaro example (two runs, steps in every input), the same with chosen columns,
# a block that fails the cycles whose input is NaN, one that breaks the contract under
# 0x1332, and the kit's text block's step response with a label that changes every cycle.
set -euo pipefail
bin=$1 source_dir=$2 work=$3
run() { "$source_dir/cmake/wine-run.sh" "$bin/blockhost.exe" run "$@"; }
rm -rf "$work" && mkdir -p "$work"
kelvaro=(--store-dir "$work/store" --fresh-store "$bin/kelvaro.dll"
  "$source_dir/examples/kelvaro-counter.scenario")
run --csv -o "$work/kelvaro.csv" --plot "$work/kelvaro.svg" "${kelvaro[@]}" 2>/dev/null
run --csv --columns hAbschn,/WR,status,\$hGesamt -o "$work/chosen.csv" \
  --plot "$work/chosen.svg" "${kelvaro[@]}" 2>/dev/null
printf '[setup]\n[steps]\n3 in=1\n2 in=nan\n3 in=-2.5\n1 in=inf\n' >"$work/failing.scenario"
run --csv -o "$work/failing.csv" --plot "$work/failing.svg" \
  "$bin/faulty_nan_access_violation.dll" "$work/failing.scenario" 2>/dev/null || true
printf '[setup]\ncontrol-word = 0x1332\n[steps]\n2 in=1\n2 in=2\n' >"$work/pending.scenario"
run --csv -o "$work/pending.csv" --plot "$work/pending.svg" \
  "$bin/faulty_pending_exception.dll" "$work/pending.scenario" 2>/dev/null || true
# A step response: y follows x in the cycle of x's step; the label changes every cycle.
printf '[steps]\n3 x=0 $unit="kWh" /RST=5\n4 x=2\n3 x=-1\n' >"$work/step.scenario"
run --csv -o "$work/step.csv" --plot "$work/step.svg" "$bin/text_block.dll" \
  "$work/step.scenario" 2>/dev/null
exec python3 "$source_dir/tests/wine/trace_plot_check.py" "$work" kelvaro chosen failing \
  pending step
