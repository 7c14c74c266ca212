#!/usr/bin/env bash
# Cross-compiles the Windows build with MinGW into build-win32/bin (or
# $VELDRA_BUILD_WIN32/bin), release form:
#   kdwexport.dll     the module a shop installs: a stripped 32-bit DLL that
#                     exports only 30001, 30008 and 30009, by ordinal
#   VELDRA.dll        the stand-in host library, every service by ordinal
#   veldra-host.exe   the stand-in host program
# and the module's portable tests, which run under Wine (tools/test.sh).
# Installs the compiler (and GoogleTest's sources) when they are missing.
# Warnings fail the build only with VELDRA_WERROR=ON (tools/test.sh sets it).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_win32=${VELDRA_BUILD_WIN32:-$top/build-win32}
jobs=${VELDRA_JOBS:-$(nproc)}  # parallel jobs, by default one a core

"$top/tools/install-packages.sh" g++-mingw-w64-i686 googletest cmake make

cmake -S "$top" -B "$build_win32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVELDRA_WERROR="${VELDRA_WERROR:-OFF}" >/dev/null
cmake --build "$build_win32" -j "$jobs"
