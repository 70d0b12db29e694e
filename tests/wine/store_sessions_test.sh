#!/usr/bin/env bash
# store_sessions_test.sh BIN SOURCE_DIR: two hosts in two Wine prefixes, which share no
# wineserver and so no lock (as two sessions of Windows do not), save one kelvaro store 300
# times each while a third host loads it all the time: every load reads the three keys of one
# save, no save fails, and the store ends whole with the last count of one of them and no
# copy beside it. Run by cmake/wine-test.sh, in the prefix it made; the second saver runs in
# a prefix of its own, made the same way.
set -euo pipefail
bin=$1 source_dir=$2
windows() { local path=${1//\//\\}; echo "Z:$path"; }
work=$PWD
store=$work/store.ini
printf '[BetriebsStd]\r\nhGesamt=500\r\nhAbschn=500\r\nENAbschn_old=500\r\n' >"$store"
kelvaro=$(windows "$bin/kelvaro.dll")
run() { "$source_dir/cmake/wine-run.sh" "$bin/store_host.exe" "$@"; }

run loads-until "$kelvaro" "$(windows "$store")" "$(windows "$work/stop")" >loads.log 2>&1 &
loader=$!
run saves "$kelvaro" "$(windows "$store")" 3 300 &
here=$!
BLOCK_TEST_NAME=${BLOCK_TEST_NAME}_second "$source_dir/cmake/wine-test.sh" \
  "$bin/store_host.exe" saves "$kelvaro" "$(windows "$store")" 1003 300 &
there=$!
status=0
wait "$here" || { echo "a save failed in this prefix" >&2; status=1; }
wait "$there" || { echo "a save failed in the other prefix" >&2; status=1; }
touch "$work/stop"
wait "$loader" || { echo "a load read no whole store (5) or none was made (6)" >&2; status=1; }
cat loads.log
content=$(tr -d '\r' <"$store")
whole=no
for last in 302 1302; do
  [ "$content" = "$(printf '[BetriebsStd]\nhGesamt=%s\nhAbschn=%s\nENAbschn_old=%s' $last $last $last)" ] && whole=yes
done
if [ "$whole" = no ]; then
  echo "the store ends as:" >&2
  cat "$store" >&2
  status=1
fi
for copy in "$store"~*; do
  if [ -e "$copy" ]; then
    echo "a copy is left: $copy" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "two sessions: the store is whole"
exit "$status"
