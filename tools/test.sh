#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh, then the Windows cross-build with
# tools/setup-windows.sh), then runs the whole test suite: the Linux build's
# tests, the Windows build end to end under Wine (headless), and the
# module's portable tests built for Windows, under Wine. The tests start the
# servers they need themselves.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/setup.sh"
# CI's Windows build, like its developer builds, fails on any warning.
export VELDRA_WERROR=ON
source "$top/tools/setup-windows.sh"

# The Linux build runs the Windows host program's tests too.
cmake -S "$top" -B "$build" -DVELDRA_WINDOWS_BIN="$build_win32/bin" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Every suite's closing line is kept, for the count at the end.
export VELDRA_TEST_TALLY=$(mktemp -t veldra-tally-XXXXXX)
# The Wine server that setup-windows.sh started ends with the run.
trap '"$top/tools/wine-start.sh" --stop; rm -f "$VELDRA_TEST_TALLY"' EXIT

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 | tee -a "$VELDRA_TEST_TALLY"
ctest --test-dir "$build_win32" --output-on-failure -j "$(nproc)" --timeout 300 | tee -a "$VELDRA_TEST_TALLY"
# The checking builds of CI: a user's Release build, and the sanitizer build
# with its suite and the fuzz targets. VELDRA_CHECK_BUILDS=0 leaves them out.
if [ "${VELDRA_CHECK_BUILDS:-1}" != 0 ]; then
  for check in "$top"/tools/ci/*.sh; do "$check"; done
fi

# All suites together (a failing one has stopped the run before this line).
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$VELDRA_TEST_TALLY"
