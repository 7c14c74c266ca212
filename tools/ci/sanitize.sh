#!/usr/bin/env bash
# The checking build of CI: the whole tree with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (and libFuzzer's coverage), the whole test suite
# run in it, then every fuzz target for a bounded time from its corpus.
#   FUZZ_SECONDS  seconds per fuzz target (default 60; 0 runs the corpus only)
#   VELDRA_JOBS   parallel jobs of the build, the suite and the fuzz targets
#                 (default: one a core)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VELDRA_SANITIZE_BUILD:-$top/build-sanitize}
jobs=${VELDRA_JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-60}
# Each step's time, for the summary of tools/test.sh.
step_times=${VELDRA_STEP_TIMES:-/dev/null}
step_start=$SECONDS
step_done() {
  echo "$((SECONDS - step_start)) $1" >>"$step_times"
  step_start=$SECONDS
}

CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELDRA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"
step_done "sanitize.sh: the build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The one leak we expect: a file the host opened for a run stopped because
# the module lacked the close service (the test of a missing service).
export LSAN_OPTIONS=suppressions=$top/tools/ci/leaks.supp:print_suppressions=0
# Its results join those of tools/test.sh, for the list of skipped tests.
results=()
[ -z "${VELDRA_TEST_RESULTS:-}" ] || results=(--output-junit "$VELDRA_TEST_RESULTS/sanitize.xml")
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "${results[@]}" |
  tee -a "${VELDRA_TEST_TALLY:-/dev/null}"
step_done "sanitize.sh: its tests"

fuzz_work=$(mktemp -d -t veldra-fuzz-XXXXXX)
trap 'rm -rf "$fuzz_work"' EXIT
# One fuzz target from its corpus; its status is libFuzzer's, its report is
# left in $fuzz_work/<target>.log.
fuzz() {
  local target=$1
  local corpus=$top/fuzz/corpus/${target%_fuzz}
  mkdir -p "$fuzz_work/$target"
  # libFuzzer reads a time of 0 as no limit at all; the corpus alone is -runs=0.
  local limit=(-max_total_time="$seconds")
  [ "$seconds" -gt 0 ] || limit=(-runs=0)
  (cd "$fuzz_work" && "$build/bin/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$fuzz_work/$target" "$corpus" >"$fuzz_work/$target.log" 2>&1)
}
# The targets run side by side, as many at a time as there are jobs; each
# one's report follows once it has ended.
targets=(missing_days_fuzz os_report_fuzz profile_fuzz day_export_fuzz books_json_fuzz check_fuzz)
declare -A running=()
failed=""
report() {
  local target=$1 status=$2
  local corpus=$top/fuzz/corpus/${target%_fuzz}
  echo "=== $target: ${seconds}s from $(ls "$corpus" | wc -l) inputs"
  grep -E "^(stat::number_of_executed_units|#[0-9]+ *DONE)" "$fuzz_work/$target.log" || true
  # libFuzzer's status decides: a crash, a hang, a leak or a sanitizer report
  # fails CI, with the fuzzer's own report and the input that made it.
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$fuzz_work/$target.log"
    echo "$target found a fault (status $status); the input is in the report above" >&2
    failed="$failed $target"
  fi
}
# Waits for the running target that ends first and reports it.
reap() {
  local ended status=0
  wait -n -p ended "${!running[@]}" || status=$?
  report "${running[$ended]}" "$status"
  unset "running[$ended]"
}
for target in "${targets[@]}"; do
  [ "${#running[@]}" -lt "$jobs" ] || reap
  fuzz "$target" &
  running[$!]=$target
done
while [ "${#running[@]}" -gt 0 ]; do reap; done
step_done "sanitize.sh: the fuzz targets, ${seconds}s each, $jobs at a time"
[ -z "$failed" ] || exit 1
