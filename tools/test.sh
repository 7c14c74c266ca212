#!/usr/bin/env bash
# Sets up and builds (tools/setup.sh), then runs the whole test suite. The
# tests start the servers they need themselves.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/setup.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
