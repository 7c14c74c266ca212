#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted as .clang-format
# says, with the pinned clang-format 14 (another version formats differently).
# Names each file that is not; exit status 1 when there is one.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "$format is not installed (tools/setup.sh installs it)" >&2; exit 1; }
cd "$top"
mapfile -t files < <(find module host inbox tools tests examples fuzz -name build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
# One run over all files; clang-format names each place that it would change.
if ! report=$("$format" --dry-run --Werror "${files[@]}" 2>&1); then
  grep -o '^[^:]*\.\(cpp\|h\):' <<<"$report" | sort -u | while read -r file; do
    echo "${file%:}: not formatted as .clang-format says (run $format -i ${file%:})"
  done
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
