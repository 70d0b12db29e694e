#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the native logic (plain
# and under ASan/UBSan), the DLLs under Wine, the release zip as a Windows user unpacks it
# (the DLL tests again, on the stripped files), and a second build in another folder
# compared byte for byte with the release build. The phases run side by side wherever one
# does not need another's files, and CTest runs the tests of a preset side by side; each
# phase's output is printed when it has ended, in the order below. Ends with each phase's
# wall time and one line "N passed, M failed": every CTest test counts as one, and each of
# the format, package and reproducibility checks as one; a build that fails counts as one
# failure, and the phases that need it do not run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-toolchain.sh
cores=$(nproc)
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT

# phase NAME NEEDS COMMAND...: runs COMMAND, its output into the phase's log, once every
# phase in NEEDS (names apart by commas, "-" for none) has ended well; records its status
# ("skipped" when a phase it needs did not end well) and its wall time.
phase() {
  local name=$1 need needs status=0 start
  IFS=, read -r -a needs <<<"$2"
  shift 2
  for need in "${needs[@]}"; do
    [ "$need" = - ] && continue
    while [ ! -f "$state/$need.status" ]; do sleep 0.2; done
    if [ "$(cat "$state/$need.status")" != 0 ]; then
      echo "not run: $need did not end well" >"$state/$name.log"
      echo skipped >"$state/$name.status"
      return
    fi
  done
  start=$SECONDS
  "$@" >"$state/$name.log" 2>&1 </dev/null || status=$?
  echo $((SECONDS - start)) >"$state/$name.seconds"
  echo "$status" >"$state/$name.status.new"
  mv "$state/$name.status.new" "$state/$name.status"
}
configure_and_build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$cores"; }
run_ctest() { ctest --preset "$1" -j "$2"; }
wine_template() { BLOCK_WINE_PREFIX=$PWD/build/windows/wine/template cmake/wine-prefix.sh template; }
release() { tools/release.sh | tee "$state/zips"; }
package() { tools/check-package.sh "$(sed -n 1p "$state/zips")"; }

# name, kind (check: one test; build: a failure counts one; tests: CTest's count), the
# phases it needs, command.
phases=(
  "format|check|-|tools/check-format.sh"
  "wine template|build|-|wine_template"
  "native build|build|-|configure_and_build native"
  "native tests|tests|native build|run_ctest native $cores"
  "native-sanitize build|build|-|configure_and_build native-sanitize"
  "native-sanitize tests|tests|native-sanitize build|run_ctest native-sanitize $cores"
  "windows build|build|-|configure_and_build windows"
  # The Free Pascal cross compiler and run time that build the kit's Pascal template.
  "pascal toolchain|build|-|tools/build-fpc-cross.sh"
  # Most Wine tests wait on processes, pipes and time limits rather than compute.
  "windows tests|tests|windows build,pascal toolchain|run_ctest windows $((cores * 2))"
  "release|build|-|release"
  "package|check|windows build,release,pascal toolchain|package"
  "reproducibility|check|release|tools/check-reproducible.sh build/release"
)
for entry in "${phases[@]}"; do
  IFS='|' read -r name kind needs command <<<"$entry"
  read -r -a words <<<"$command"
  phase "$name" "$needs" "${words[@]}" &
done

passed=0
failed=0
times=()
for entry in "${phases[@]}"; do
  IFS='|' read -r name kind needs command <<<"$entry"
  while [ ! -f "$state/$name.status" ]; do sleep 0.2; done
  status=$(cat "$state/$name.status")
  seconds=$(cat "$state/$name.seconds" 2>/dev/null || echo -)
  echo "== $name"
  cat "$state/$name.log"
  case $status in
    0) outcome="ok" ;;
    skipped) outcome="not run" ;;
    *) outcome="FAILED (exit status $status)" ;;
  esac
  times+=("$(printf '%-24s %5s s  %s' "$name" "$seconds" "$outcome")")
  case $kind in
    check)
      if [ "$status" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
      ;;
    build)
      if [ "$status" != 0 ] && [ "$status" != skipped ]; then failed=$((failed + 1)); fi
      ;;
    tests)
      [ "$status" = skipped ] && continue
      total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$state/$name.log" | tail -1)
      failing=$(sed -n 's/.*, \([0-9][0-9]*\) tests failed out of.*/\1/p' "$state/$name.log" | tail -1)
      passed=$((passed + ${total:-0} - ${failing:-0}))
      failed=$((failed + ${failing:-0}))
      # A CTest that failed without its summary.
      if [ "$status" != 0 ] && [ -z "$failing" ]; then failed=$((failed + 1)); fi
      ;;
  esac
done
wait
echo "== wall time per phase (side by side; $SECONDS s in all)"
printf '%s\n' "${times[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
