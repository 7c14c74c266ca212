#!/usr/bin/env bash
# Cross-compiles the module as a 32-bit Windows DLL with MinGW into
# build-win32/bin/kdwexport.dll (exports by ordinal only: 30001, 30008, 30009).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! command -v i686-w64-mingw32-g++ >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q g++-mingw-w64-i686
fi
cmake -S "$top" -B "$top/build-win32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$top/build-win32" -j "$(nproc)"
