#!/usr/bin/env bash
# The kit's Pascal under blockhost: the template's broken twins (its exports declared
# stdcall; a start-up that masks the x87 exceptions, as Pascal authors often do, without
# the template's give-back and with it) fail check naming why, or pass; and a block
# written with BlockAbi.pas alone exports exactly the shapes of the C interface and
# reports the unit's sizes and constants, which must equal block_abi.h's and the host's.
set -euo pipefail
bin=$1 source_dir=$2 work=$3
cfg=$("$source_dir/tools/build-fpc-cross.sh")
fpc=$(dirname "$cfg")/bin/ppcross386
rm -rf "$work" && mkdir -p "$work"
blockhost() { "$source_dir/cmake/wine-run.sh" "$bin/blockhost.exe" "$@"; }
# build FOLDER LIBRARY.lpr: the library beside its sources, the kit's unit from the kit.
build() {
  "$fpc" -n "@$cfg" -O2 -v0 "-Fu$source_dir/kit/pascal" "-FU$1" "-FE$1" "$1/$2" >"$1/build.log"
}
copy_template() {  # copy_template NAME: the template's sources in a folder of their own
  mkdir -p "$work/$1"
  cp "$source_dir"/kit/pascal/template/*.pas "$source_dir"/kit/pascal/template/*.lpr "$work/$1/"
}
twin() {  # twin NAME SED-SCRIPT FILE: the template with FILE changed by SED-SCRIPT, built
  copy_template "$1"
  sed -i "$2" "$work/$1/$3"
  build "$work/$1" pascal_block.lpr
}
failed=0
expect() {  # expect WHAT STATUS CHECK-OUTPUT [LINE-PART]: check's exit status and a FAIL line
  local what=$1 status=$2 out=$3 part=${4:-}
  if [ "$status" != "$(sed -n 1p "$out.status")" ]; then
    echo "FAIL $what: check's exit status $(cat "$out.status"), expected $status" >&2
    cat "$out" >&2
    failed=1
  elif [ -n "$part" ] && ! grep -F -- "$part" "$out" | grep -q '^FAIL'; then
    echo "FAIL $what: no failed check names \"$part\"" >&2
    cat "$out" >&2
    failed=1
  else
    echo "ok   $what: $(tail -1 "$out")"
  fi
}
run_check() {  # run_check FOLDER: check -q on its pascal_block.dll into FOLDER/check
  local status=0
  blockhost check -q "$1/${2:-pascal_block}.dll" >"$1/check" 2>&1 || status=$?
  echo "$status" >"$1/check.status"
}

# Exports declared stdcall: the template's shape check stops the build, naming the
# convention; without that check the library builds, and check fails it, naming the mistake.
copy_template stdcall_shapes
sed -i 's/; register;/; stdcall;/' "$work/stdcall_shapes/PascalBlock.pas"
if build "$work/stdcall_shapes" pascal_block.lpr; then
  echo "FAIL the template with stdcall exports built despite its shape check" >&2
  failed=1
elif ! grep -q 'Incompatible types: got "NumInputs:Byte; StdCall;"' "$work/stdcall_shapes/build.log"
then
  echo "FAIL the shape check's error does not name the convention:" >&2
  cat "$work/stdcall_shapes/build.log" >&2
  failed=1
else
  echo "ok   exports declared stdcall: the template's shape check stops the build"
fi
copy_template stdcall
sed -i 's/; register;/; stdcall;/' "$work/stdcall/PascalBlock.pas"
sed -i '/Each export has the interface/,/CycleShape/d' "$work/stdcall/pascal_block.lpr"
build "$work/stdcall" pascal_block.lpr
run_check "$work/stdcall"
expect "exports declared stdcall" 1 "$work/stdcall/check" "or stdcall instead of register in Pascal?"

# A start-up that masks every exception for the thread that loads the library.
twin masking 's/^  BlockGiveBackControlWord;/  Set8087CW($133F);/' pascal_block.lpr
run_check "$work/masking"
expect "a start-up that changes the control word" 1 "$work/masking/check" \
  "control word unchanged after load (0x027F, 0x037F, 0x1332): 0x137F after loading"
twin given_back 's/^  BlockGiveBackControlWord;/  Set8087CW($133F);\n  BlockGiveBackControlWord;/' \
  pascal_block.lpr
grep -q 'Set8087CW' "$work/given_back/pascal_block.lpr"
run_check "$work/given_back"
expect "the same start-up with the word given back" 0 "$work/given_back/check"

# The unit against the C header: every export's shape, then the sizes and constants.
mkdir -p "$work/abi"
cp "$source_dir/tests/pascal/abi_block.lpr" "$work/abi/"
build "$work/abi" abi_block.lpr
run_check "$work/abi" abi_block
expect "a block of every export shape, written with the unit" 0 "$work/abi/check"
printf '[steps]\n1 fail=0\n1 fail=5\n' >"$work/abi/steps.scenario"
blockhost run --csv "$work/abi/abi_block.dll" "$work/abi/steps.scenario" \
  >"$work/abi/trace.csv" 2>/dev/null || true
header=$source_dir/interface/block_abi.h words=$source_dir/interface/host_words.h
define() { sed -n "s/^#define $1 \([0-9xA-Fa-f]*\).*/\1/p" "$header"; }
constant() { sed -n "s/.* $1 = \([0-9xA-Fa-f]*\);.*/\1/p" "$words"; }
python3 - "$work/abi/trace.csv" <<PY
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
expected = {
    "value_size": $(define BLOCK_VALUE_SIZE), "value_bits_size": $(define BLOCK_VALUE_SIZE),
    "text_entry_size": 4, "name_capacity": $(define BLOCK_PIN_NAME_CAPACITY),
    "failure_code": $(define BLOCK_FAILURE_CODE),
    "failure_parameters": $(define BLOCK_FAILURE_PARAMETERS),
    "failure_range": $(define BLOCK_FAILURE_RANGE), "failure_write": $(define BLOCK_FAILURE_WRITE),
    "instance_slot": $(constant kInstanceSlot), "double_masked": $(constant kDoubleMaskedWord),
    "extended_masked": $(constant kExtendedMaskedWord),
    "extended_trapping": $(constant kExtendedTrappingWord),
}
assert len(rows) == 2, rows
for name, value in expected.items():
    assert float(rows[0][name]) == value, (name, rows[0][name], value)
assert rows[0]["status"] == "ok", rows[0]
# BlockFail's exception is the host's block failure, its message read from its parameters.
assert rows[1]["status"] == "failed: the failure of the unit", rows[1]
print(f"ok   the unit's {len(expected)} sizes and constants are the C header's; BlockFail is "
      "the block failure")
PY
exit "$failed"
