#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh), then runs the whole test suite. The
# tests start the servers they need themselves.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/setup.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
# The checking builds of CI: a user's Release build, and the sanitizer build
# with its suite and the fuzz targets. VELDRA_CHECK_BUILDS=0 leaves them out.
if [ "${VELDRA_CHECK_BUILDS:-1}" != 0 ]; then
  for check in "$top"/tools/ci/*.sh; do "$check"; done
fi
