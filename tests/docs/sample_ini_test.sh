#!/usr/bin/env bash
# The sample KDW.ini as a shop gets it in the package (CR LF line ends), with
# its shop codes filled in, is the settings file of a run: the host reads
# every key as it stands (no default is written back), the codes name the
# export file and fill its INFO line, and the only change to the file is the
# last exported day under [OstatniRaport].
# Usage: sample_ini_test.sh TOP VELDRA-HOST VELDRA-BOOKS
set -euo pipefail
top=$1 host=$2 books=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sample-ini.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$books" build "$top/examples/sample-shop.json" "$work/books" >/dev/null
mkdir "$work/run"
sed 's/\r$//; s/$/\r/; s/^kod_KDW_sklepu=123456/kod_KDW_sklepu=305120/; s/^kodSklepu=123456/kodSklepu=305120/' \
  "$top/docs/KDW.ini" >"$work/run/KDW.ini"
cp "$work/run/KDW.ini" "$work/given.ini"
"$host" --books "$work/books" --work "$work/run" --now "2024-01-06 21:30:00" -- -wh=exp_korvalen 2>/dev/null

export_file=$work/run/QTRW_305120_TW0001_20240105_213000.DAT
[ -f "$export_file" ] || fail "no export file named with the shop code: $(ls "$work/run")"
sed -n 2p "$export_file" | grep -q '^INFO|QTRW_305120_TW0001_20240105_213000|305120|2024-01-05|' ||
  fail "the INFO line does not carry the shop code: $(sed -n 2p "$export_file")"
changes=$(diff "$work/given.ini" "$work/run/KDW.ini" | grep '^[<>]' || true)
[ "$changes" = "> DataRaportu=05.01.2024"$'\r' ] || fail "the run changed KDW.ini otherwise: $changes"
sed -n '/^\[OstatniRaport\]/,/^\[/p' "$work/run/KDW.ini" | grep -q '^DataRaportu=05.01.2024' ||
  fail "DataRaportu is not under [OstatniRaport]"
echo "the sample KDW.ini is read as it stands"
