#!/usr/bin/env bash
# The Windows half of the set-up: installs Wine (32-bit, with the i386
# architecture) and the MinGW compiler when they are missing, cross-builds
# into build-win32/ (tools/build-win32.sh) and makes the Wine prefix of the
# tests. Sourced by test.sh after setup.sh; safe to run again.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_win32=${VELDRA_BUILD_WIN32:-$top/build-win32}
export VELDRA_WINEPREFIX=${VELDRA_WINEPREFIX:-$build_win32/wine-prefix}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for Wine's 32-bit half)"
  $sudo dpkg --add-architecture i386
fi
"$top/tools/install-packages.sh" wine wine32:i386 g++-mingw-w64-i686 googletest

VELDRA_BUILD_WIN32=$build_win32 "$top/tools/build-win32.sh"

# The tests' Wine prefix, and its Wine server started for the Windows
# programs that follow (tools/wine-start.sh --stop ends it).
"$top/tools/wine-start.sh"
