#!/bin/sh
# The module's dynamic symbol table: the defined, exported functions and
# objects must be exactly the three entry points.
set -eu
module=$1
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | grep -v -E '^_(init|fini|edata|end|_bss_start)$' | sort | tr '\n' ' ')
expected="PluginAutoRun PluginInit PluginNotice "
if [ "$exported" != "$expected" ]; then
  echo "exported: $exported"
  echo "expected: $expected"
  exit 1
fi
echo "exports: $exported"
