#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh, then the Windows cross-build with
# tools/setup-windows.sh), then runs the whole test suite: the Linux build's
# tests, the Windows build end to end under Wine (headless), and the
# module's portable tests built for Windows, under Wine. The tests start the
# servers they need themselves. VELDRA_JOBS sets the parallel jobs of every
# build and test run (default: one a core); each step's time is printed at
# the end, after the tests that skipped and the reason each gave.
#
#   tools/test.sh [--only linux|windows|checks]
#
#   --only linux    the Linux build and its tests, without Wine (the quick loop)
#   --only windows  the Windows cross-build and its tests under Wine
#   --only checks   the checking builds of tools/ci: Release, clang-tidy, the
#                   sanitizer build with the whole suite and the fuzz targets
#
# With CI=true a skip that this machine does not explain (tools/ci/skips.py:
# root-only and mount-only skips are expected, a missing package is not)
# fails the run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

only=all
while [ $# -gt 0 ]; do
  case $1 in
    --only)
      only=${2:-}
      shift 2 || true
      ;;
    --only=*)
      only=${1#--only=}
      shift
      ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "tools/test.sh: unknown argument '$1' (--help)" >&2
      exit 2
      ;;
  esac
done
case $only in
  all | linux | windows | checks) ;;
  *)
    echo "tools/test.sh: --only takes linux, windows or checks, not '$only'" >&2
    exit 2
    ;;
esac
runs() { [ "$only" = all ] || [ "$only" = "$1" ]; }

# Each step's time in seconds, one "seconds step" line each; the sanitizer
# build adds the parts of its step.
export VELDRA_STEP_TIMES=$(mktemp -t veldra-steps-XXXXXX)
step_start=$SECONDS
step_done() {
  echo "$((SECONDS - step_start)) $1" >>"$VELDRA_STEP_TIMES"
  step_start=$SECONDS
}
# Printed however the run ends, so a failing run shows where its time went.
step_summary() {
  echo "step times:"
  echo "$SECONDS in all" >>"$VELDRA_STEP_TIMES"
  awk '{ seconds = $1; $1 = ""; printf "  %4d:%02d %s\n", seconds / 60, seconds % 60, $0 }' "$VELDRA_STEP_TIMES"
  rm -f "$VELDRA_STEP_TIMES"
}
trap step_summary EXIT

source "$top/tools/setup.sh"
step_done "set-up and Linux build"
if runs windows; then
  # CI's Windows build, like its developer builds, fails on any warning.
  export VELDRA_WERROR=ON
  source "$top/tools/setup-windows.sh"
  step_done "Windows set-up and build"

  # The Linux build runs the Windows host program's tests too.
  cmake -S "$top" -B "$build" -DVELDRA_WINDOWS_BIN="$build_win32/bin" >/dev/null
  cmake --build "$build" -j "$jobs"
  step_done "Linux build with the Windows host's tests"
fi

# Every suite's closing line is kept, for the count at the end, and every
# ctest run's results (JUnit), for the list of skipped tests.
export VELDRA_TEST_TALLY=$(mktemp -t veldra-tally-XXXXXX)
export VELDRA_TEST_RESULTS=$(mktemp -d -t veldra-results-XXXXXX)

# The tests' scratch folders (TMPDIR) lie in memory when /dev/shm is a
# memory file system with room to spare and programs may run from it. The
# module and kdw-inbox sync every file they finish, as they must; on a disk
# the suite would spend most of its time waiting for those syncs, in memory
# they cost nothing and every check is the same. VELDRA_TEST_TMPDIR names
# another parent folder ("-" keeps the system's TMPDIR).
scratch_parent=${VELDRA_TEST_TMPDIR:-}
if [ -z "$scratch_parent" ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
  ! findmnt -n -o OPTIONS --target /dev/shm | tr , '\n' | grep -qx noexec &&
  [ "$(df -P -k /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((2 * 1024 * 1024)) ]; then
  scratch_parent=/dev/shm
fi
scratch=""
if [ -n "$scratch_parent" ] && [ "$scratch_parent" != - ]; then
  scratch=$(mktemp -d "$scratch_parent/veldra-tests-XXXXXX")
  # Open to every user, as /tmp is: some tests run a program as another user.
  chmod 1777 "$scratch"
  export TMPDIR=$scratch
  echo "The tests' scratch folders are in $scratch"
fi
# The scratch folders go with the run; what cannot be removed (a file
# system that a test left mounted) is named, and the run's status stays.
remove_scratch() {
  [ -n "$scratch" ] || return 0
  rm -rf "$scratch" 2>/dev/null || echo "The tests left what cannot be removed in $scratch:" $(find "$scratch" -mindepth 1 | head -n 5) >&2
}
# The checks that only compile (a user's Release build and clang-tidy) run
# beside the tests, each in a process group of its own and at the lowest
# priority: the tests spend much of their time waiting for servers, Wine and
# timers, and leave the processor to them. The other checks of tools/ci/
# (the sanitizer build, which runs the suite again, and the fuzz targets)
# follow the tests. VELDRA_CHECK_BUILDS=0 leaves all of them out.
beside_tests=(release.sh tidy.sh)
beside_logs=$(mktemp -d -t veldra-checks-XXXXXX)
declare -A beside_pids=()
start_beside_tests() {
  local check
  for check in "${beside_tests[@]}"; do
    setsid bash -c 'start=$SECONDS; nice -n 19 "$0" >"$1.log" 2>&1; status=$?; echo $((SECONDS - start)) >"$1.seconds"; exit $status' \
      "$top/tools/ci/$check" "$beside_logs/$check" &
    beside_pids[$check]=$!
  done
}
# Waits for them, shows what each printed, and fails when one failed.
finish_beside_tests() {
  local check failed=""
  for check in "${beside_tests[@]}"; do
    local status=0
    wait "${beside_pids[$check]}" || status=$?
    unset "beside_pids[$check]"
    echo "=== $check (beside the tests)"
    cat "$beside_logs/$check.log"
    echo "$(cat "$beside_logs/$check.seconds" 2>/dev/null || echo 0) $check (beside the tests)" >>"$VELDRA_STEP_TIMES"
    [ "$status" -eq 0 ] || failed="$failed $check"
  done
  if [ -n "$failed" ]; then
    echo "failed beside the tests:$failed" >&2
    return 1
  fi
}
# A run that stops early stops them too.
stop_beside_tests() {
  local pid
  for pid in "${beside_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  rm -rf "$beside_logs"
}

# The Wine server that setup-windows.sh started ends with the run.
stop_wine() { if runs windows; then "$top/tools/wine-start.sh" --stop; fi; }
trap 'stop_beside_tests; stop_wine; rm -f "$VELDRA_TEST_TALLY"; rm -rf "$VELDRA_TEST_RESULTS"; remove_scratch; step_summary' EXIT
checks=${VELDRA_CHECK_BUILDS:-1}
if ! runs checks; then
  checks=0
elif [ "$only" = checks ] && [ "$checks" = 0 ]; then
  echo "tools/test.sh: --only checks with VELDRA_CHECK_BUILDS=0 leaves nothing to run" >&2
  exit 2
fi
[ "$checks" = 0 ] || start_beside_tests

# One ctest run: its closing line goes to the tally, its results to $1.xml.
run_ctest() {
  local results=$1
  shift
  ctest --output-on-failure -j "$jobs" --timeout 300 --output-junit "$VELDRA_TEST_RESULTS/$results.xml" "$@" |
    tee -a "$VELDRA_TEST_TALLY"
}
case $only in
  all)
    run_ctest linux --test-dir "$build"
    step_done "Linux build's tests"
    ;;
  linux)
    # A build that a whole run configured also holds the Wine tests.
    run_ctest linux --test-dir "$build" -LE wine
    step_done "Linux build's tests"
    ;;
  windows)
    run_ctest linux-wine --test-dir "$build" -L wine
    step_done "Linux build's tests of the Windows host under Wine"
    ;;
esac
if runs windows; then
  run_ctest windows --test-dir "$build_win32"
  step_done "Windows build's tests under Wine"
  # Nothing after this needs Wine, whose services would go on taking a
  # little of the processor.
  "$top/tools/wine-start.sh" --stop
fi
if [ "$checks" != 0 ]; then
  finish_beside_tests
  step_done "waiting for the checks beside the tests"
  for check in "$top"/tools/ci/*.sh; do
    [[ " ${beside_tests[*]} " == *" $(basename "$check") "* ]] && continue
    "$check"
    step_done "$(basename "$check") (all of it)"
  done
fi

# All suites together (a failing one has stopped the run before this line),
# then the tests that skipped and why; in CI a skip that this machine does
# not explain fails the run.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$VELDRA_TEST_TALLY"
skip_check=()
[ "${CI:-}" != true ] || skip_check=(--ci)
python3 "$top/tools/ci/skips.py" "${skip_check[@]}" "$VELDRA_TEST_RESULTS"/*.xml
