#!/bin/sh
# Times the export of one day of a busy shop's year of books against simply
# reading, once, the files that the day's export has to read (cat).
#
#   tools/bench/export_benchmark.sh [BUILD_DIR]
#
# BUILD_DIR is the build folder whose bin/ holds veldra-books, veldra-host and
# the module (default: build). The size of the books can be changed with
# DAYS, WAREHOUSES, PRODUCTS, RECEIPTS (a day), POSITIONS (of a receipt),
# SEED and START (YYYY-MM-DD). RUNS (default 3) is the number of timed runs
# of each side; the best of them counts. KEEP=1 keeps the scratch folder.
#
# The export sends its file to an FTP server at 127.0.0.1:1, where nothing
# listens, so the transfer fails at once and costs nothing.
set -eu

build=${1:-build}
bin=$build/bin
for program in veldra-books veldra-host; do
  if [ ! -x "$bin/$program" ]; then
    echo "export_benchmark: $bin/$program is missing; build the project first" >&2
    exit 2
  fi
done

scratch=$(mktemp -d -t veldra-bench-XXXXXX)
if [ "${KEEP:-0}" = 1 ]; then
  echo "scratch folder: $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi
books=$scratch/books

# Wall-clock seconds since the epoch, with fractions.
now() { date +%s.%N; }
# The least of the numbers on standard input.
least() { sort -g | head -n 1; }

echo "generating the books ..."
summary=$("$bin/veldra-books" generate \
  --days "${DAYS:-365}" --warehouses "${WAREHOUSES:-2}" --products "${PRODUCTS:-1000}" \
  --documents-per-day "${RECEIPTS:-550}" --positions "${POSITIONS:-10}" --seed "${SEED:-1}" \
  --start-date "${START:-2024-01-01}" "$books")
echo "  $summary"
last=$(printf '%s\n' "$summary" | sed -n 's/^.* up to \([0-9-]*\):.*$/\1/p')
next=$(date -d "$last + 1 day" +%Y-%m-%d)
report_day=$(date -d "$last" +%d.%m.%Y)
echo "  books: $(du -sh "$books" | cut -f1), the day exported: $last (run on $next)"

"$bin/veldra-books" files-of-day "$books" "$last" >"$scratch/day-files.txt"
echo "  the day's export reads $(wc -l <"$scratch/day-files.txt") files," \
  "$(xargs du -cb <"$scratch/day-files.txt" | tail -n 1 | cut -f1) bytes"

# A fresh current folder whose settings make the run export the last day.
prepare_work() {
  rm -rf "$scratch/work"
  mkdir -p "$scratch/work"
  printf '[OstatniRaport]\r\nDataRaportu=%s\r\n[ParametryFTP]\r\nserwerFTP=127.0.0.1:1\r\n' "$report_day" \
    >"$scratch/work/KDW.ini"
}

run_export() {
  "$bin/veldra-host" --quiet --books "$books" --work "$scratch/work" --now "$next 08:00:00" -- -wh=exp_korvalen
}

run_cat() { xargs cat <"$scratch/day-files.txt" >/dev/null; }

# Both sides read from the page cache: one untimed pass of each first.
run_cat
prepare_work
run_export >/dev/null 2>&1 || true

: >"$scratch/cat.times"
: >"$scratch/export.times"
for _ in $(seq "${RUNS:-3}"); do
  start=$(now)
  run_cat
  echo "$(now) - $start" | bc >>"$scratch/cat.times"

  prepare_work
  start=$(now)
  run_export
  echo "$(now) - $start" | bc >>"$scratch/export.times"
done

exported=$(ls "$scratch/work"/QTRW_*.DAT 2>/dev/null | head -n 1)
if [ -z "$exported" ]; then
  echo "export_benchmark: the run wrote no export file" >&2
  exit 1
fi
echo "  export file: $(basename "$exported"), $(wc -l <"$exported") lines;" \
  "sections: $(cut -d'|' -f1 "$exported" | grep -v '_N$' | sort | uniq -c | awk '{printf "%s %s  ", $2, $1}')"

prepare_work
/usr/bin/time -v "$bin/veldra-host" --quiet --books "$books" --work "$scratch/work" --now "$next 08:00:00" \
  -- -wh=exp_korvalen 2>"$scratch/export.rusage" >/dev/null || true
/usr/bin/time -v sh -c "xargs cat <'$scratch/day-files.txt' >/dev/null" 2>"$scratch/cat.rusage"
peak() { sed -n 's/^.*Maximum resident set size (kbytes): //p' "$1"; }

cat_time=$(least <"$scratch/cat.times")
export_time=$(least <"$scratch/export.times")
printf 'cat of the files:   %8.3f s\n' "$cat_time"
printf 'export of the day:  %8.3f s\n' "$export_time"
printf 'ratio:              %8.2f\n' "$(echo "$export_time / $cat_time" | bc -l)"
printf 'peak memory:        %8s kB export, %s kB cat\n' "$(peak "$scratch/export.rusage")" "$(peak "$scratch/cat.rusage")"
