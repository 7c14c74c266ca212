#!/bin/sh
# Starts the Wine server of the tests' prefix (tools/wine-run.sh) so that it
# stays until "tools/wine-start.sh --stop", with Wine's own services, making
# the prefix first when it is missing. A server that a Wine program starts
# by itself ends a few seconds after its last program, and the next program
# boots Wine again (ten seconds or more): such a server, which no later
# "wineserver -p" can make stay, is ended and a lasting one started in its
# place. The services are started here with no pipe of a caller open:
# started by a test's program, they would keep that test's output open after
# the program ended.
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VELDRA_WINEPREFIX:-$top/build-win32/wine-prefix}"
if [ "${1:-}" = --stop ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi

# Whether the prefix's server runs and stays: its folder is named after the
# prefix's device and inode, and a lasting one was started with -p.
lasting_server_runs() {
  folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX")) || return 1
  for pid in $(pgrep wineserver); do
    [ "$(basename "$(readlink "/proc/$pid/cwd")")" = "$folder" ] || continue
    tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qx -- -p && return 0
  done
  return 1
}

mkdir -p "$WINEPREFIX"
if ! lasting_server_runs; then
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
fi
# Makes the prefix when it is missing, and starts Wine's services.
"$top/tools/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
exit 0
