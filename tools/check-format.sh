#!/usr/bin/env bash
# Fails when a C or C++ source of the project is not as clang-format (.clang-format) writes
# it; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "not formatted: run clang-format -i on the files above" >&2
  exit 1
fi
echo "formatted: ${#sources[@]} sources"
