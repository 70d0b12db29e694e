#!/usr/bin/env bash
# Compares a DLL's export table (name and ordinal) with its .def file and checks that it
# imports only system DLLs and links no C++ exception run time (the unwinder, throw, the
# POSIX thread library): statically linked, that run time leaks at every load of the DLL.
# Fails the build on any difference.
set -euo pipefail
dll=$1 def=$2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
table=$("$objdump" -p "$dll")
expected=$(sed -n 's/^ *\([A-Za-z][A-Za-z0-9@]*\) *=.*@\([0-9]*\) *$/\2 \1/p' "$def" | sort -n)
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$table")
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' <<<"$table" |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
if [ "$expected" != "$actual" ]; then
  echo "export table of $dll differs from $def" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
for import in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr 'a-z' 'A-Z' | sort -u); do
  case $import in
    KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | NTDLL.DLL) ;;
    *) echo "$dll imports $import, not a system DLL" >&2; exit 1 ;;
  esac
done
nm=${NM:-i686-w64-mingw32-nm}
runtime=$("$nm" --defined-only "$dll" | grep -E ' (__Unwind_RaiseException|___cxa_throw|_pthread_mutex_lock)$' || true)
if [ -n "$runtime" ]; then
  echo "$dll links the C++ exception run time:" >&2
  echo "$runtime" >&2
  exit 1
fi
