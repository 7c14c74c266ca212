#!/usr/bin/env bash
# kdw-inbox against each engine's own bulk import: a busy shop's files (one
# a day of the generator's busy shop) loaded by kdw-inbox into SQLite and
# into PostgreSQL, against the sqlite3 shell's .import of the same rows as
# CSV and psql's \copy, into the same tables with the same indexes; then a
# pass over files that are all loaded already, and the peak memory of a
# pass over half and over all of the files. Prints figures and ratios; it
# asserts nothing.
#
#   tools/bench/inbox_benchmark.sh [BUILD_DIR] [--days N] [--loaded-files N] [--keep DIR]
#
# --days: days of the busy shop (default 365); --loaded-files: files of the
# already-loaded pass (default 1000, from a small shop); --keep DIR keeps the
# books and export files there for the next run. PostgreSQL's part runs when
# its server programs are installed (a cluster in a temporary folder, on a
# Unix socket, as the "postgres" user when run as root).
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
days=365
loaded_files=1000
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --days) days=$2; shift 2 ;;
    --loaded-files) loaded_files=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "inbox_benchmark: unknown option $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$build/bin" && pwd)
for program in kdw-inbox veldra-books veldra-host; do
  [ -x "$bin/$program" ] || { echo "inbox_benchmark: $bin/$program is missing; build the project first" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "inbox_benchmark: the sqlite3 shell is missing (tools/setup.sh installs it)" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kdw-inbox-bench-XXXXXX")
pg_stop=()
cleanup() {
  if [ ${#pg_stop[@]} -gt 0 ]; then "${pg_stop[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
store=${keep:-$tmp/store}
mkdir -p "$store"

# The day after the last day of N days from 1 January 2024, and that day as
# the host's "DD.MM.YYYY".
day_after() { date -u -d "2024-01-01 + $1 days" +%Y-%m-%d; }

# Books of a shop and its export files, one a day, made once.
make_files() { # NAME DAYS GENERATE-OPTIONS...
  local name=$1 n=$2
  shift 2
  local files=$store/$name-files
  if [ -d "$files" ] && [ "$(ls "$files" | wc -l)" -eq "$n" ]; then return; fi
  rm -rf "$store/$name-books" "$store/$name-work" "$files"
  echo "making the $n export files of the $name shop ..." >&2
  "$bin/veldra-books" generate --days "$n" --start-date 2024-01-01 "$@" "$store/$name-books" >/dev/null
  mkdir -p "$store/$name-work" "$files"
  printf '[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n' \
    >"$store/$name-work/KDW.ini"
  "$bin/veldra-host" --books "$store/$name-books" --work "$store/$name-work" --now "$(day_after "$n") 21:30:00" \
    --quiet >/dev/null
  mv "$store/$name-work"/QTRW_*.DAT "$files"/
}

# Runs a command; sets seconds and peak_kib.
timed() {
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; return 1; }
  read -r seconds peak_kib <"$tmp/time"
}

# One kdw-inbox pass over FILES into DB: sets seconds and peak_kib.
inbox_pass() { # DB FILES-FOLDER FOLDER
  rm -rf "$3"
  mkdir -p "$3/in" "$3/req"
  cp "$2"/QTRW_*.DAT "$3/in/"
  timed "$bin/kdw-inbox" run --db "$1" --incoming "$3/in" --requests "$3/req" --today "$(day_after "$days")"
}

rate() { echo "$1 / $2" | bc -l | xargs printf '%.0f'; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

make_files busy "$days"
files=$(ls "$store/busy-files" | wc -l)
tables="tow zak spr mag biz"

echo
echo "kdw-inbox benchmark: $files files of a busy shop ($(du -sh "$store/busy-files" | cut -f1))"
printf '%-12s %12s %10s %14s %12s %12s %8s\n' engine rows kdw-inbox "rows/s" "own import" "rows/s" ratio

# --- SQLite --------------------------------------------------------------
db=$tmp/inbox.sqlite
inbox_pass "$db" "$store/busy-files" "$tmp/sqlite"
inbox_seconds=$seconds
rows=0
for t in $tables; do
  sqlite3 -csv "$db" "SELECT * FROM $t" >"$tmp/$t.csv"
  rows=$((rows + $(wc -l <"$tmp/$t.csv")))
done
own=$tmp/own.sqlite
sqlite3 "$db" .schema | sqlite3 "$own"
sqlite3 "$own" "PRAGMA journal_mode=WAL" >/dev/null
# The same deliveries, so that the rows' references hold.
sqlite3 "$db" ".dump deliveries" | grep '^INSERT' | sqlite3 "$own"
{
  echo "PRAGMA synchronous=FULL;"
  echo "BEGIN;"
  for t in $tables; do echo ".import --csv $tmp/$t.csv $t"; done
  echo "COMMIT;"
} >"$tmp/import.sql"
timed sqlite3 "$own" ".read $tmp/import.sql"
printf '%-12s %12d %9.2fs %14s %11.2fs %12s %8s\n' SQLite "$rows" "$inbox_seconds" "$(rate "$rows" "$inbox_seconds")" \
  "$seconds" "$(rate "$rows" "$seconds")" "$(ratio "$inbox_seconds" "$seconds")"
sqlite_rows=$rows

# --- PostgreSQL ----------------------------------------------------------
pg_bin=""
for v in 17 16 15; do [ -x "/usr/lib/postgresql/$v/bin/initdb" ] && { pg_bin=/usr/lib/postgresql/$v/bin; break; }; done
if [ -n "$pg_bin" ] && command -v psql >/dev/null; then
  as_server=()
  pg=$tmp/pg
  mkdir -p "$pg"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pg"
    chmod o+rx "$tmp"
    chmod o+r "$tmp"/*.csv
    as_server=(runuser -u postgres --)
  fi
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -o "-k $pg -c listen_addresses=" start \
    >/dev/null
  pg_stop=("${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -m fast -w stop)
  psql -h "$pg" -U postgres -q -c 'CREATE DATABASE inbox' -c 'CREATE DATABASE own' postgres
  inbox_pass "postgresql://postgres@/inbox?host=$pg" "$store/busy-files" "$tmp/postgres"
  inbox_seconds=$seconds
  pg_dump -h "$pg" -U postgres -s inbox | psql -h "$pg" -U postgres -q own >/dev/null
  pg_dump -h "$pg" -U postgres -a -t deliveries inbox | psql -h "$pg" -U postgres -q own >/dev/null
  {
    echo "BEGIN;"
    for t in $tables; do echo "\\copy $t FROM '$tmp/$t.csv' WITH (FORMAT csv)"; done
    echo "COMMIT;"
  } >"$tmp/copy.sql"
  timed psql -h "$pg" -U postgres -q -v ON_ERROR_STOP=1 -f "$tmp/copy.sql" own
  printf '%-12s %12d %9.2fs %14s %11.2fs %12s %8s\n' PostgreSQL "$sqlite_rows" "$inbox_seconds" \
    "$(rate "$sqlite_rows" "$inbox_seconds")" "$seconds" "$(rate "$sqlite_rows" "$seconds")" \
    "$(ratio "$inbox_seconds" "$seconds")"
else
  echo "PostgreSQL    (not installed: its server programs are missing)"
fi

# --- Peak memory, flat in the number of files ----------------------------
half=$tmp/half-files
mkdir -p "$half"
ls "$store/busy-files" | head -n $((files / 2)) | while read -r f; do cp "$store/busy-files/$f" "$half/"; done
inbox_pass "$tmp/half.sqlite" "$half" "$tmp/half"
half_peak=$peak_kib
inbox_pass "$tmp/all.sqlite" "$store/busy-files" "$tmp/all"
echo
echo "peak memory of a SQLite pass: $((files / 2)) files ${half_peak} KiB, $files files ${peak_kib} KiB" \
  "(ratio $(ratio "$peak_kib" "$half_peak"))"

# --- A pass over files that are all loaded already -----------------------
make_files small "$loaded_files" --products 20 --documents-per-day 5 --warehouses 1
inbox_pass "$tmp/small.sqlite" "$store/small-files" "$tmp/small"
# Every file back in incoming, its record in the database: a pass that
# ended before it moved them, and the same files sent again.
find "$tmp/small/in/archive" -name 'QTRW_*.DAT' -exec mv {} "$tmp/small/in/" \;
timed "$bin/kdw-inbox" run --db "$tmp/small.sqlite" --incoming "$tmp/small/in" --requests "$tmp/small/req" \
  --today "$(day_after "$loaded_files")"
echo "a pass over $loaded_files files recorded already, only moved: ${seconds}s (target under 1 s)"
find "$tmp/small/in/archive" -name 'QTRW_*.DAT' -exec cp {} "$tmp/small/in/" \;
timed "$bin/kdw-inbox" run --db "$tmp/small.sqlite" --incoming "$tmp/small/in" --requests "$tmp/small/req" \
  --today "$(day_after "$loaded_files")"
echo "a pass over the same $loaded_files files sent again, recorded as duplicates: ${seconds}s"
echo
echo "targets: kdw-inbox within 1.5 times of each engine's own import; the already-loaded pass under 1 s"
