#!/bin/sh
# The shops' checker of the release package, kdw-check.exe, runs on a shop's
# computer from the folder it is unpacked in: it imports only libraries that
# every Windows has (its C++ run time is linked in).
# Usage: check_exe_imports.sh OBJDUMP PROGRAM.exe
set -eu
objdump=$1 program=$2
libraries=$("$objdump" -p "$program" | sed -n 's/^.*DLL Name: //p')
[ -n "$libraries" ] || { echo "$program imports nothing: no import table read" >&2; exit 1; }
for library in $libraries; do
  case $(echo "$library" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
    *) echo "$program imports $library, which a shop's Windows may lack" >&2; exit 1 ;;
  esac
done
echo "$program imports only" $libraries
