#!/bin/sh
# The Windows build's libraries as a shop and the module see them:
# - the module exports exactly ordinals 30001, 30008 and 30009, no names, and
#   imports only system libraries (its C++ run-time is linked in), with the
#   system message box delay-loaded from USER32.dll;
# - the host library exports every service of the contract, 30005 and 30007
#   by ordinal, with no name.
# Usage: check_dlls.sh OBJDUMP MODULE.dll VELDRA.dll ORDINAL...
set -eu
objdump=$1 module=$2 host=$3
shift 3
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
# The delay-loaded imports: their library and function names are in the module.
for text in USER32.dll MessageBoxA GetLocalTime; do
  grep -q -a "$text" "$module" || fail "the module has no deferred import $text"
done

exported=$(ordinals "$host")
for ordinal in "$@"; do
  echo "$exported" | grep -qx "$ordinal" || fail "VELDRA.dll does not export ordinal $ordinal"
done
for name in $(names "$host"); do
  case $name in
    VeldraExport_* | VeldraJump_*) fail "VELDRA.dll exports the service $name by name" ;;
  esac
done
echo "module: ordinals $got; VELDRA.dll: $# ordinals"
