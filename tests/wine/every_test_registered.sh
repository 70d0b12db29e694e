#!/usr/bin/env bash
# every_test_registered.sh DLL_TESTS.EXE FILTERS: every test that the program lists is
# matched by one of the filters CMake registered a CTest test for (read from its sources),
# so that no test of the program goes unrun.
set -euo pipefail
program=$1 filters=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mapfile -t patterns <"$filters"
unrun=0 listed=0 suite=
while IFS= read -r line; do
  line=${line%%  #*}  # a parameter's or type's comment
  line=${line%$'\r'}
  if [[ $line != " "* ]]; then
    suite=$line
    continue
  fi
  name=$suite${line#  }
  listed=$((listed + 1))
  matched=no
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    if [[ $name == $pattern ]]; then
      matched=yes
      break
    fi
  done
  if [ "$matched" = no ]; then
    echo "not registered as a CTest test: $name" >&2
    unrun=$((unrun + 1))
  fi
done < <("$source_dir/cmake/wine-run.sh" "$program" --gtest_list_tests)
[ "$listed" -gt 0 ] || { echo "the program listed no tests" >&2; exit 1; }
echo "$listed tests listed, $unrun not registered"
[ "$unrun" -eq 0 ]
