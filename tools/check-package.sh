#!/usr/bin/env bash
# check-package.sh [ZIP]: the release as a Windows user gets it. Builds the zips
# (tools/release.sh, unless ZIP names the one it made, and CPack's, which must be the same
# bytes) and unpacks the main one into an empty folder. Under Wine, from that folder alone,
# the unpacked blockhost.exe checks and fuzzes both unpacked DLLs and runs every blockhost
# command the READMEs show; the kit's template block is built there and passes check, fuzz
# and its reference trace, and its plot renders to PNG. Beside all that, the whole DLL test
# suite runs against the stripped DLLs and blockhost.exe, the test programs copied beside
# them (CTest's DLL tests of the point locale, side by side, in prefixes of their own).
# Needs the windows preset built (tools/test.sh builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cmake --build build/windows --target package >/dev/null  # the CPack zips
zip=${1:-$(bash tools/release.sh | sed -n 1p)}  # sed reads on: head would break the pipe
# CPack and the release script make the same zips, byte for byte.
for made in "$zip" "${zip%.zip}-debug.zip"; do
  if ! cmp -s "$made" "build/windows/$(basename "$made")"; then
    echo "CPack's $(basename "$made") differs from the release script's" >&2
    exit 1
  fi
done
echo "CPack's zips are the release zips"
folder=$(mktemp -d)
export BLOCK_WINE_PREFIX=$repo/build/windows/wine/package LC_ALL=C.UTF-8
dll_tests_log=$(mktemp)
# The DLL tests' CTest file, run from a folder of its own: beside the windows preset's own
# run, each keeps its log and timings apart.
dll_tests_dir=$(mktemp -d)
cp build/windows/tests/wine/CTestTestfile.cmake "$dll_tests_dir/"
dll_tests=
end() {
  if [ -n "$dll_tests" ]; then kill -INT "$dll_tests" 2>/dev/null && wait "$dll_tests" || true; fi
  cmake/wine-prefix.sh stop
  rm -rf "$folder" "$dll_tests_log" "$dll_tests_dir"
}
trap end EXIT
(cd "$folder" && unzip -q "$zip")
echo "unpacked $(basename "$zip"): $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
# The DLL tests on the stripped files, in the background while the unpacked folder is checked.
cp build/windows/bin/dll_tests.exe build/windows/bin/store_host.exe \
  build/windows/bin/broken_block.dll build/windows/bin/faulty_*.dll build/windows/bin/late_*.dll \
  build/windows/bin/state_*.dll build/windows/bin/kit_rule_*.dll build/windows/bin/text_block.dll \
  build/windows/bin/beside_dependency.dll "$folder/"
BLOCK_TEST_PROGRAMS=$folder BLOCK_WINE_TESTS=$repo/build/windows/wine/package-tests \
  ctest --test-dir "$dll_tests_dir" -L '^dll_tests$' -L '^point$' -j "$(($(nproc) * 2))" \
  >"$dll_tests_log" 2>&1 &
dll_tests=$!
cmake/wine-prefix.sh start >/dev/null
in_package() { (cd "$folder" && "$repo/cmake/wine-run.sh" "$@"); }
in_package blockhost.exe --version
for dll in temrix.dll kelvaro.dll; do
  in_package blockhost.exe check "$dll" | tail -1
  in_package blockhost.exe fuzz "$dll" | tail -1
done
# Every blockhost command the READMEs show, as printed (the two READMEs as unpacked),
# from the unpacked folder: each must succeed. They include both examples against their
# reference traces.
commands=$(python3 tools/readme-commands.py "$folder/README.md" "$folder/blockhost-README.md")
while IFS= read -r command; do
  read -r -a words <<<"$command"
  if ! in_package blockhost.exe "${words[@]:1}" >"$folder/readme-command.out" 2>&1; then
    cat "$folder/readme-command.out" >&2
    echo "a README command failed: $command" >&2
    exit 1
  fi
  echo "README: $command: $(tail -1 "$folder/readme-command.out")"
done <<<"$commands"
rm -f "$folder/readme-command.out"
# The kit: the template blocks build from the unpacked zip alone with mingw-w64 and pass
# check, fuzz and their reference traces; in kit/ as unpacked, and copied to a folder
# outside it, as an author starts a block, with the kit's folder named to make.
make -s -C "$folder/kit/template" >/dev/null
cp -r "$folder/kit/template" "$folder/my_block"
make -s -C "$folder/my_block" clean >/dev/null
make -s -C "$folder/my_block" BLOCK_KIT="$folder/kit" >/dev/null
# An author keeps the template of one kind and deletes the other: the Makefile builds what
# is there.
cp -r "$folder/kit/template" "$folder/my_text_block"
make -s -C "$folder/my_text_block" clean >/dev/null
rm "$folder/my_text_block"/template_block.* "$folder/my_text_block"/template.*
make -s -C "$folder/my_text_block" BLOCK_KIT="$folder/kit" >/dev/null
[ -f "$folder/my_text_block/text_block.dll" ] && [ ! -e "$folder/my_text_block/template_block.dll" ]
echo "kit: a copy with the numeric template deleted builds text_block.dll alone"
for place in kit/template my_block; do
  while read -r dll trace scenario; do
    for command in "check $dll" "fuzz $dll" "run --compare $trace $dll $scenario"; do
      read -r -a words <<<"$command"
      said=$(cd "$folder/$place" &&
        "$repo/cmake/wine-run.sh" "$folder/blockhost.exe" "${words[@]}" 2>/dev/null | tail -1)
      echo "$place: $said"
    done
  done <<<"template_block.dll template.trace.csv template.scenario
text_block.dll text_block.trace.csv text_block.scenario"
done
# The Pascal template: built with the Free Pascal cross compiler from the unpacked kit, it
# passes check and fuzz (each under the three control words) and its reference trace under
# each of the three words.
fpc_cfg=$(tools/build-fpc-cross.sh)
make -s -C "$folder/kit/pascal/template" FPC="$(dirname "$fpc_cfg")/bin/ppcross386" \
  FPCFLAGS="-n @$fpc_cfg" >/dev/null
(cd "$folder/kit/pascal/template" && for command in "check pascal_block.dll" "fuzz pascal_block.dll"; do
  read -r -a words <<<"$command"
  said=$("$repo/cmake/wine-run.sh" "$folder/blockhost.exe" "${words[@]}" 2>/dev/null | tail -1)
  echo "kit/pascal/template: $said"
done
for word in 0x027F 0x037F 0x1332; do
  sed "s/^\[setup\]/[setup]\ncontrol-word = $word/" pascal_block.scenario >"under-$word.scenario"
  said=$("$repo/cmake/wine-run.sh" "$folder/blockhost.exe" run --compare pascal_block.trace.csv \
    pascal_block.dll "under-$word.scenario" 2>/dev/null | tail -1)
  echo "kit/pascal/template under $word: $said"
  rm "under-$word.scenario"
done)
# Plots of the templates' runs (a step response; a label that changes every cycle),
# rendered as a viewer would: rsvg-convert must read each SVG and make a PNG of its size.
for block in template text_block; do
  dll=kit/template/${block%_block}_block.dll
  in_package blockhost.exe run --plot "$block.svg" "$dll" "kit/template/$block.scenario" \
    >/dev/null 2>&1
  rsvg-convert "$folder/$block.svg" -o "$folder/$block.png"
  python3 - "$folder/$block.png" <<'PNG'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert width == 960 and height > 200, (width, height)
print(f"plot: {sys.argv[1].rsplit('/', 1)[-1][:-4]}.svg rendered as a {width} x {height} PNG")
PNG
  rm -f "$folder/$block.svg" "$folder/$block.png"
done
status=0
wait "$dll_tests" || status=$?
dll_tests=
if [ "$status" -ne 0 ]; then
  cat "$dll_tests_log" >&2
  echo "the DLL tests failed on the unpacked files" >&2
  exit 1
fi
echo "DLL tests on the unpacked files: $(grep 'tests passed' "$dll_tests_log")"
