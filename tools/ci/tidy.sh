#!/usr/bin/env bash
# The static analysis of CI: clang-tidy 14 with the checks of .clang-tidy over
# the sources of the module and of the export file checker, as a clang build
# compiles them (the build is only configured, for its compile commands). Any
# finding fails. The Windows half of the platform layer is not compiled on
# Linux, so it is not analysed here.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VELDRA_TIDY_BUILD:-$top/build-tidy}
jobs=${VELDRA_JOBS:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-14}
command -v "$tidy" >/dev/null || { echo "$tidy is not installed (tools/setup.sh installs it)" >&2; exit 1; }

CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELDRA_BUILD_TESTS=OFF >/dev/null
mapfile -t files < <(python3 - "$build/compile_commands.json" "$top" <<'PY'
import json, os, sys
top = sys.argv[2]
for path in sorted({entry["file"] for entry in json.load(open(sys.argv[1]))}):
    relative = os.path.relpath(path, top)
    if relative.startswith(("module/", "tools/check/")):
        print(path)
PY
)
[ ${#files[@]} -gt 0 ] || { echo "no sources of the module in $build/compile_commands.json" >&2; exit 1; }
echo "=== clang-tidy: ${#files[@]} sources of module/ and tools/check/"
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build" --quiet 2>/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found what .clang-tidy forbids (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
