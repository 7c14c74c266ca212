#!/usr/bin/env bash
# A user's build: Release with g++, warnings as errors as CI keeps them, the
# tests left out (the suite runs in the main and the sanitizer builds).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VELDRA_RELEASE_BUILD:-$top/build-release}
jobs=${VELDRA_JOBS:-$(nproc)}  # parallel jobs, by default one a core
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF -DVELDRA_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
