#!/usr/bin/env bash
# session_end_test.sh BIN SOURCE_DIR: blockhost ended by a Unix signal in the middle of a
# run, a check and a fuzz of a block that spins: SIGINT (Ctrl-C in its terminal), SIGHUP (its
# terminal closed), SIGTERM and SIGKILL, sent to blockhost's process alone. blockhost ends
# within 5 s, and 1 s later no process it started is left. The cases run side by side, each
# in a Unix session of its own, which its block process joins. Run by cmake/wine-test.sh in
# the prefix it made.
set -euo pipefail
bin=$1 source_dir=$2
windows() { local path=${1//\//\\}; echo "Z:$path"; }
work=$PWD
block=$(windows "$bin/late_spin.dll")
printf '[setup]\n[steps]\n10 in=1 $in=ab\n' >"$work/spin.scenario"
scenario=$(windows "$work/spin.scenario")

# The live (not yet reaped) processes of Unix session $1 but $2, one per line.
live_in_session() {
  ps -eo pid=,sid=,stat= | awk -v sid="$1" -v but="${2:-0}" \
    '$2 == sid && $1 != but && $3 !~ /^Z/ { print $1 }'
}
alive() { ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'; }

# case SIGNAL COMMAND...: prints a line on what went wrong, nothing when all went well.
one_case() {
  local signal=$1 waited=0 host
  shift
  setsid "$source_dir/cmake/wine-run.sh" "$bin/blockhost.exe" "$@" >/dev/null 2>&1 &
  host=$!
  # blockhost's process keeps the launcher's; its block process is the other one.
  while [ -z "$(live_in_session "$host" "$host")" ]; do
    if [ $waited -ge 200 ]; then
      echo "no block process started"
      kill -KILL "$host" 2>/dev/null || true
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1
  kill -"$signal" "$host"
  waited=0
  while alive "$host"; do
    if [ $waited -ge 50 ]; then
      echo "blockhost still runs 5 s after SIG$signal"
      kill -KILL "$host" 2>/dev/null || true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1
  local left
  left=$(live_in_session "$host")
  if [ -n "$left" ]; then
    echo "left running 1 s after blockhost ended:" $left
    kill -KILL $left 2>/dev/null || true
  fi
}

names=()
for signal in INT HUP TERM KILL; do
  for command in run check fuzz; do
    name="$command, SIG$signal"
    case $command in
      run) arguments=(run --timeout 60 "$block" "$scenario") ;;
      *) arguments=("$command" --timeout 60 "$block") ;;
    esac
    one_case "$signal" "${arguments[@]}" >"$work/case${#names[@]}.txt" &
    names+=("$name")
  done
done
wait

status=0
for i in "${!names[@]}"; do
  if [ -s "$work/case$i.txt" ]; then
    echo "FAIL ${names[$i]}: $(cat "$work/case$i.txt")"
    status=1
  else
    echo "ok   ${names[$i]}"
  fi
done
exit $status
