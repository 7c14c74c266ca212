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
missing=()
for package in wine wine32:i386 g++-mingw-w64-i686 googletest; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

VELDRA_BUILD_WIN32=$build_win32 "$top/tools/build-win32.sh"

# The prefix is made once, before the tests run side by side in it.
if [ ! -f "$VELDRA_WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $VELDRA_WINEPREFIX"
  "$top/tools/wine-run.sh" wineboot --init </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$VELDRA_WINEPREFIX wineserver -w
fi

# One Wine server, with Wine's own services, for all the Windows programs
# that follow (stop it with "WINEPREFIX=... wineserver -k"). The services are
# started here, outside any test's pipes: started by a test's program, they
# would keep that test's output open after the program ended.
WINEPREFIX=$VELDRA_WINEPREFIX wineserver -p
"$top/tools/wine-run.sh" wineboot </dev/null >/dev/null 2>&1 || true
