#!/usr/bin/env bash
# build-fpc-cross.sh [DIR]: builds the Free Pascal cross compiler for i386-win32 and the run
# time units a block library needs (system, objpas, sysinitpas, fpintres) into DIR
# (default build/fpc), from Debian's fp-compiler-3.2.2 and fpc-source-3.2.2 (which
# tools/ensure-toolchain.sh installs). The source package lacks the compiler's generated
# message texts; the installed compiler's msg folder and msg2inc (built from the source)
# give them. Direct compiler calls, no Makefiles: a few seconds. Does nothing when DIR
# already holds a build of the same sources. Prints DIR/i386-win32.cfg, the options a
# build passes to DIR/bin/ppcross386 (after -n):
#   DIR/bin/ppcross386 -n @DIR/i386-win32.cfg block.lpr
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/fpc}")
installed=/usr/lib/x86_64-linux-gnu/fpc/3.2.2
source=/usr/share/fpcsrc/3.2.2
stamp="fpc-source-3.2.2 $(dpkg-query -W -f='${Version}' fpc-source-3.2.2 2>/dev/null || echo none)"
if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$stamp" ] && [ -x "$out/bin/ppcross386" ]; then
  echo "$out/i386-win32.cfg"
  exit 0
fi
for needed in "$installed/ppcx64" "$installed/msg/errore.msg" "$source/compiler/pp.pas" \
  "$source/rtl/win32/system.pp"; do
  [ -e "$needed" ] || { echo "missing $needed: run tools/ensure-toolchain.sh" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/bin" "$out/work" "$out/units/i386-win32" "$out/msg"
cp -r "$source/compiler" "$source/rtl" "$out/work/"
cp "$installed/msg/errore.msg" "$out/msg/"
native=("$installed/ppcx64" -n -v0 -O2 "-Fu$installed/units/x86_64-linux/rtl")
# The compiler's message texts, then the compiler itself: a cross compiler hosted here.
(cd "$out/work/compiler" &&
  "${native[@]}" -FE"$out/work" -FU"$out/work" utils/msg2inc.pp >/dev/null &&
  "$out/work/msg2inc" "$out/msg/errore.msg" msg msg >/dev/null &&
  mkdir -p "$out/work/units" &&
  "${native[@]}" -Sg -di386 -Fui386 -Fux86 -Fusystems -Fii386 -Fix86 -Fi. -Fu. \
    -FU"$out/work/units" -o"$out/bin/ppcross386" pp.pas >/dev/null)
# The run time units of a Windows library.
rtl=$out/work/rtl
cross=("$out/bin/ppcross386" -n -v0 -Twin32 -Pi386 -O2 -Sg "-Fr$out/msg/errore.msg"
  "-Fi$rtl/inc" "-Fi$rtl/i386" "-Fi$rtl/win" "-Fi$rtl/x86" "-Fi$rtl/objpas" "-Fu$rtl/inc"
  "-Fu$rtl/win" "-Fu$rtl/objpas" "-Fu$out/units/i386-win32" "-FU$out/units/i386-win32")
(cd "$rtl/win32" && "${cross[@]}" -Us system.pp >/dev/null &&
  for unit in ../inc/fpintres.pp sysinitpas.pp ../objpas/objpas.pp; do
    "${cross[@]}" "$unit" >/dev/null
  done)
printf '%s\n' -Twin32 -Pi386 "-Fu$out/units/i386-win32" "-Fr$out/msg/errore.msg" \
  >"$out/i386-win32.cfg"
rm -rf "$out/work"
echo "$stamp" >"$out/stamp"
echo "$out/i386-win32.cfg"
