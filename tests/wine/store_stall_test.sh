#!/usr/bin/env bash
# store_stall_test.sh BIN SOURCE_DIR: two hosts save one kelvaro store while the first is
# stopped in its save, for at least 2 s: after its copy is made, or before its rename. The
# second host runs in the same prefix (it gets past the store's lock after its wait) or in a
# prefix of its own (no lock, no hold seen), with its clock as it is, two hours ahead or two
# hours behind, and the store was last written two hours ago. Each save either succeeds with
# the store whole and its other sections kept, or fails with the write failure and the
# store as it was; the store ends with the last save that succeeded, and no copy is left.
# Run by cmake/wine-test.sh in the prefix it made; the other prefix is made the same way.
set -euo pipefail
bin=$1 source_dir=$2
windows() { local path=${1//\//\\}; echo "Z:$path"; }
work=$PWD
kelvaro=$(windows "$bin/kelvaro.dll")
run_here() { "$source_dir/cmake/wine-run.sh" "$bin/store_host.exe" "$@"; }
run_there() {
  BLOCK_TEST_NAME=${BLOCK_TEST_NAME}_other_$1 "$source_dir/cmake/wine-test.sh" \
    "$bin/store_host.exe" "${@:2}"
}
sections='[Fremd]\r\nx=1\r\n[BetriebsStd]\r\nhGesamt=%s\r\nhAbschn=%s\r\nENAbschn_old=%s\r\n[Andere]\r\ny=2\r\n'

status=0
case_number=0
for place in here there; do
  for at in after-copy before-rename; do
    for offset in 0 7200 -7200; do
      case_number=$((case_number + 1))
      name="$place, stopped $at, the other's clock ${offset} s off"
      dir=$work/case$case_number
      mkdir -p "$dir"
      store=$dir/store.ini
      # shellcheck disable=SC2059
      printf "$sections" 3 3 3 >"$store"
      touch -d '2 hours ago' "$store"
      before=$(cat "$store")
      first_status=0 second_status=0
      run_here save-once "$kelvaro" "$(windows "$store")" 100 --stall "$at" \
        --stalled "$(windows "$dir/stalled")" --resume "$(windows "$dir/second-done")" \
        >"$dir/first.log" 2>&1 &
      first=$!
      second_arguments=(save-once "$kelvaro" "$(windows "$store")" 200 --clock-offset "$offset"
        --wait-for "$(windows "$dir/stalled")" --done "$(windows "$dir/second-done")")
      if [ "$place" = here ]; then
        run_here "${second_arguments[@]}" >"$dir/second.log" 2>&1 || second_status=$?
      else
        run_there "$case_number" "${second_arguments[@]}" >"$dir/second.log" 2>&1 ||
          second_status=$?
      fi
      touch "$dir/second-done"  # also when the second host did not get that far
      wait "$first" || first_status=$?
      ok=yes
      for saver in first:$first_status second:$second_status; do
        if [ "${saver#*:}" != 0 ] && [ "${saver#*:}" != 4 ]; then
          echo "$name: the ${saver%%:*} host ended with $saver" >&2
          ok=no
        fi
      done
      if [ "$first_status" = 0 ]; then
        last=100
      elif [ "$second_status" = 0 ]; then
        last=200
      else
        last=3
      fi
      # shellcheck disable=SC2059
      expected=$(printf "$sections" $last $last $last)
      [ "$last" = 3 ] && expected=$before
      if [ "$(cat "$store")" != "$expected" ]; then
        echo "$name: the saves ended $first_status and $second_status, the store holds:" >&2
        cat "$store" >&2
        ok=no
      fi
      for copy in "$store"~*; do
        if [ -e "$copy" ]; then
          echo "$name: a copy is left: $copy" >&2
          ok=no
        fi
      done
      echo "$name: saves ended $first_status and $second_status, store ok: $ok"
      [ "$ok" = yes ] || status=1
    done
  done
done
exit "$status"
