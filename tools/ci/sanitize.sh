#!/usr/bin/env bash
# The checking build of CI: the whole tree with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (and libFuzzer's coverage), the whole test suite
# run in it, then every fuzz target for a bounded time from its corpus.
#   FUZZ_SECONDS  seconds per fuzz target (default 60; 0 runs the corpus only)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VELDRA_SANITIZE_BUILD:-$top/build-sanitize}
jobs=$(nproc)
seconds=${FUZZ_SECONDS:-60}

CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELDRA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The one leak we expect: a file the host opened for a run stopped because
# the module lacked the close service (the test of a missing service).
export LSAN_OPTIONS=suppressions=$top/tools/ci/leaks.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 | tee -a "${VELDRA_TEST_TALLY:-/dev/null}"

fuzz_work=$(mktemp -d -t veldra-fuzz-XXXXXX)
trap 'rm -rf "$fuzz_work"' EXIT
for target in missing_days_fuzz os_report_fuzz profile_fuzz day_export_fuzz books_json_fuzz check_fuzz; do
  corpus=$top/fuzz/corpus/${target%_fuzz}
  mkdir -p "$fuzz_work/$target"
  echo "=== $target: ${seconds}s from $(ls "$corpus" | wc -l) inputs"
  # libFuzzer's status decides: a crash, a hang, a leak or a sanitizer report
  # fails CI, with the fuzzer's own report and the input that made it.
  status=0
  (cd "$fuzz_work" && "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$fuzz_work/$target" "$corpus" >"$fuzz_work/$target.log" 2>&1) || status=$?
  grep -E "^(stat::number_of_executed_units|#[0-9]+ *DONE)" "$fuzz_work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$fuzz_work/$target.log"
    echo "$target found a fault (status $status); the input is in the report above" >&2
    exit 1
  fi
done
