#!/bin/sh
# Runs a Windows program of the cross-build under Wine, headless and quiet,
# in the Wine prefix of the tests: VELDRA_WINEPREFIX, by default
# ~/.cache/veldra/wine, made on first use.
export WINEDEBUG=-all
export WINEPREFIX="${VELDRA_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/veldra/wine}"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$WINEPREFIX")"
exec wine "$@"
