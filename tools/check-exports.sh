#!/usr/bin/env bash
# Compares a DLL's export table (name and ordinal) with its .def file and checks that it
# imports only system DLLs. Fails the build on any difference.
set -euo pipefail
dll=$1 def=$2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
table=$("$objdump" -p "$dll")
expected=$(sed -n 's/^ *\([A-Za-z]*\) *=.*@\([0-9]*\) *$/\2 \1/p' "$def" | sort -n)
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
    KERNEL32.DLL | MSVCRT.DLL | USER32.DLL) ;;
    *) echo "$dll imports $import, not a system DLL" >&2; exit 1 ;;
  esac
done
