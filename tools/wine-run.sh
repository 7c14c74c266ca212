#!/bin/sh
# Runs a Windows program of the cross-build under Wine, headless and quiet,
# in the Wine prefix of the tests: VELDRA_WINEPREFIX, by default
# build-win32/wine-prefix (made by tools/setup-windows.sh).
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
export WINEPREFIX="${VELDRA_WINEPREFIX:-$top/build-win32/wine-prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$WINEPREFIX")"
exec wine "$@"
