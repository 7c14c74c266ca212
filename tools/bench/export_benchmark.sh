#!/bin/sh
# Times the export of one report day of a busy shop against reading the
# files that the day's export reads, and how both scale (veldra-bench).
#
#   tools/bench/export_benchmark.sh [BUILD_DIR] [veldra-bench options]
#
# BUILD_DIR is the build folder whose bin/ holds veldra-bench, veldra-books,
# veldra-host and the module (default: build). veldra-bench --help lists
# its options (--books DIR keeps the generated books for the next run).
set -eu

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
bin=$build/bin
for program in veldra-bench veldra-books veldra-host; do
  if [ ! -x "$bin/$program" ]; then
    echo "export_benchmark: $bin/$program is missing; build the project first" >&2
    exit 2
  fi
done
exec "$bin/veldra-bench" --bin "$bin" "$@"
