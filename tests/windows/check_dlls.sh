#!/bin/sh
# The Windows build's libraries as a shop and the module see them:
# - the module exports exactly ordinals 30001, 30008 and 30009, no names, and
#   imports only system libraries (its C++ run-time is linked in), with the
#   deferred imports (local time, pause, file deletion and renaming, the
#   system message box) delay-loaded from KERNEL32.dll and USER32.dll;
# - the host library exports every service of the contract, 30005 and 30007
#   by ordinal, with no name.
# Usage: check_dlls.sh OBJDUMP PYTHON MODULE.dll VELDRA.dll ORDINAL...
set -eu
objdump=$1 python=$2 module=$3 host=$4
shift 4
lister=$(dirname "$0")/../../cmake/delay_import_directory.py
fail() { echo "$*" >&2; exit 1; }

# "[   0] +base[30001] 22d0 Export RVA" -> 30001, for entries with an address
ordinals() { "$objdump" -p "$1" | sed -n 's/^.*+base\[ *\([0-9]*\)\] *\([0-9a-f]*\) Export RVA.*$/\1 \2/p' | awk '$2 != "0" {print $1}'; }
names() { "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^.*\[ *[0-9]*\] \(.*\)$/\1/p'; }

got=$(ordinals "$module" | tr '\n' ' ')
[ "$got" = "30001 30008 30009 " ] || fail "the module exports ordinals $got"
[ -z "$(names "$module")" ] || fail "the module exports names: $(names "$module")"
for library in $("$objdump" -p "$module" | sed -n 's/^.*DLL Name: //p'); do
  case $(echo "$library" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | user32.dll | shell32.dll) ;;
    *) fail "the module imports $library" ;;
  esac
done
# The delay-loaded imports, as the image's delay-import directory lists them.
deferred=$("$python" "$lister" --list "$module" | tr '\n' ';')
[ "$deferred" = "KERNEL32.dll DeleteFileA GetLocalTime MoveFileExA Sleep;USER32.dll MessageBoxA;" ] ||
  fail "the module's delay-loaded imports are $deferred"

exported=$(ordinals "$host")
for ordinal in "$@"; do
  echo "$exported" | grep -qx "$ordinal" || fail "VELDRA.dll does not export ordinal $ordinal"
done
for name in $(names "$host"); do
  case $name in
    VeldraExport_* | VeldraJump_*) fail "VELDRA.dll exports the service $name by name" ;;
  esac
done
echo "module: ordinals $got; deferred: $deferred VELDRA.dll: $# ordinals"
