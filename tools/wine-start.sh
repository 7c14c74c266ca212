#!/bin/sh
# Starts the Wine server of the tests' prefix (tools/wine-run.sh), with
# Wine's own services, making the prefix first when it is missing. The
# services are started here with no pipe of a caller open: started by a
# test's program, they would keep that test's output open after the program
# ended. "tools/wine-start.sh --stop" ends the server again.
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VELDRA_WINEPREFIX:-$top/build-win32/wine-prefix}"
if [ "${1:-}" = --stop ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
"$top/tools/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1
# Wine's services, started now that the server stays.
"$top/tools/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
exit 0
