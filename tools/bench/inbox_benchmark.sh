#!/usr/bin/env bash
# kdw-inbox against each engine's own bulk import of the same rows (the
# sqlite3 shell's .import of CSV, psql's \copy, into the same tables with the
# same indexes), on two sets of files: a busy shop's year and a chain's many
# small files (100 shops x 30 days). Each is loaded in several rounds; the
# ratios kdw-inbox / own import print as min, median and max. Then a pass
# over files that are all recorded already, set against reading and hashing
# them; the peak memory of passes over half and over all of the busy shop's
# files; and the analyst's first questions (docs/inbox.md's views) on the
# chain's data, SQLite against PostgreSQL. It asserts nothing.
#
#   tools/bench/inbox_benchmark.sh [BUILD_DIR] [--days N] [--shops N] [--shop-days N] [--recorded-files N]
#                                  [--rounds N] [--small] [--chain-of SHOPS] [--keep DIR]
#
# --days: days of the busy shop (default 365); --shops and --shop-days: the
# chain's set (default 100 x 30); --recorded-files: files of the pass over
# recorded files (default 10000); --rounds: rounds of each load (default 3);
# --small: a small set of each, for CI (10 days, 10 x 5, 300 files, 1
# round). --chain-of SHOPS runs only the chain's scale: SHOPS shops x 31 days
# into PostgreSQL by one pass, printing its time and peak memory, then by
# two passes over two folders at once (e.g. --chain-of 1000: 31,000 files).
# --keep DIR keeps the books and export files there for the next run.
# PostgreSQL's part runs when its server programs are installed (a cluster
# in a temporary folder, on a Unix socket, as the "postgres" user when run
# as root).
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
days=365
shops=100
shop_days=30
recorded_files=10000
rounds=3
chain_of=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --days) days=$2; shift 2 ;;
    --shops) shops=$2; shift 2 ;;
    --shop-days) shop_days=$2; shift 2 ;;
    --recorded-files | --loaded-files) recorded_files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --small) days=10; shops=10; shop_days=5; recorded_files=300; rounds=1; shift ;;
    --chain-of) chain_of=$2; shift 2 ;;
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

# The day N days after 1 January 2024.
day_after() { date -u -d "2024-01-01 + $1 days" +%Y-%m-%d; }

# The export files of SHOPS shops (codes 100001, ...), DAYS days each, one a
# day, from one set of books, into $store/NAME-files; made once.
make_files() { # NAME SHOPS DAYS GENERATE-OPTIONS...
  local name=$1 count=$2 n=$3
  shift 3
  local files=$store/$name-files
  if [ -d "$files" ] && [ "$(find "$files" -name 'QTRW_*.DAT' | wc -l)" -eq $((count * n)) ]; then return; fi
  rm -rf "$store/$name-books" "$store/$name-work" "$files"
  echo "making the $((count * n)) export files of the $name set ($count shops x $n days) ..." >&2
  "$bin/veldra-books" generate --days "$n" --start-date 2024-01-01 "$@" "$store/$name-books" >/dev/null
  mkdir -p "$files"
  seq $((100000 + 1)) $((100000 + count)) | xargs -P 4 -I{} bash -c '
    set -e
    work=$1/$2-work/$4
    mkdir -p "$work"
    printf "[NazwaPliku]\r\nkod_KDW_sklepu=%s\r\nkodSklepu=%s\r\n[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n" "$4" "$4" \
      >"$work/KDW.ini"
    "$3/veldra-host" --books "$1/$2-books" --work "$work" --now "$5 21:30:00" --quiet >/dev/null
    mv "$work"/QTRW_*.DAT "$1/$2-files/"
  ' _ "$store" "$name" "$bin" {} "$(day_after "$n")"
}

# Runs a command; sets seconds and peak_kib.
timed() {
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; return 1; }
  read -r seconds peak_kib <"$tmp/time"
}

# One kdw-inbox pass over FILES into DB, in FOLDER: sets seconds and peak_kib.
inbox_pass() { # DB FILES-FOLDER FOLDER TODAY
  rm -rf "$3"
  mkdir -p "$3/in" "$3/req"
  find "$2" -name 'QTRW_*.DAT' -exec cp -t "$3/in/" {} +
  timed "$bin/kdw-inbox" run --db "$1" --incoming "$3/in" --requests "$3/req" --today "$4"
}

rate() { echo "$1 / $2" | bc -l | xargs printf '%.0f'; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
# min, median and max of numbers, one a line on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

tables="tow zak spr mag biz"

# --- PostgreSQL's server, when installed ----------------------------------
pg=""
pg_bin=""
for v in 17 16 15; do [ -x "/usr/lib/postgresql/$v/bin/initdb" ] && { pg_bin=/usr/lib/postgresql/$v/bin; break; }; done
if [ -n "$pg_bin" ] && command -v psql >/dev/null; then
  pg=$tmp/pg
  as_server=()
  mkdir -p "$pg"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pg"
    chmod o+rx "$tmp"
    as_server=(runuser -u postgres --)
  fi
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -o "-k $pg -c listen_addresses=" start \
    >/dev/null
  pg_stop=("${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -m fast -w stop)
fi
pg_db=0
new_pg_db() { # sets pg_url and pg_name
  pg_db=$((pg_db + 1))
  pg_name=bench_$pg_db
  psql -h "$pg" -U postgres -q -c "CREATE DATABASE $pg_name" postgres
  pg_url="postgresql://postgres@/$pg_name?host=$pg"
}
pg_query() { psql -h "$pg" -U postgres -q -At -v ON_ERROR_STOP=1 "$@"; }

# --- The chain's scale: SHOPS x 31 days into PostgreSQL -------------------
if [ -n "$chain_of" ]; then
  [ -n "$pg" ] || { echo "inbox_benchmark: --chain-of needs PostgreSQL's server programs" >&2; exit 2; }
  make_files "chain-$chain_of" "$chain_of" 31 --products 300 --documents-per-day 60 --warehouses 1
  files=$store/chain-$chain_of-files
  count=$(find "$files" -name 'QTRW_*.DAT' | wc -l)
  today=$(day_after 32)
  echo
  echo "a chain of $chain_of shops x 31 days: $count files ($(du -sh "$files" | cut -f1)) into PostgreSQL"
  new_pg_db
  inbox_pass "$pg_url" "$files" "$tmp/chain" "$today"
  rows=$(pg_query -c "SELECT (SELECT COUNT(*) FROM tow) + (SELECT COUNT(*) FROM zak) + (SELECT COUNT(*) FROM spr)
    + (SELECT COUNT(*) FROM mag) + (SELECT COUNT(*) FROM biz)" "$pg_name")
  echo "one pass: ${seconds}s, $(rate "$count" "$seconds") files/s, $(rate "$rows" "$seconds") rows/s," \
    "peak memory ${peak_kib} KiB; database $(pg_query -c "SELECT pg_size_pretty(pg_database_size('$pg_name'))" postgres)"
  psql -h "$pg" -U postgres -q -c "DROP DATABASE $pg_name" postgres
  # Two servers: the shops split between two folders, two passes at once.
  new_pg_db
  rm -rf "$tmp/two"
  mkdir -p "$tmp/two/a/in" "$tmp/two/a/req" "$tmp/two/b/in" "$tmp/two/b/req"
  # Odd shop codes to one server, even ones to the other.
  find "$files" -name 'QTRW_*[13579]_TW0001_*.DAT' -exec cp -t "$tmp/two/a/in/" {} +
  find "$files" -name 'QTRW_*[02468]_TW0001_*.DAT' -exec cp -t "$tmp/two/b/in/" {} +
  start=$(date +%s.%N)
  for side in a b; do
    /usr/bin/time -f "%M" -o "$tmp/two/$side.time" "$bin/kdw-inbox" run --db "$pg_url" --incoming "$tmp/two/$side/in" \
      --requests "$tmp/two/$side/req" --today "$today" >"$tmp/two/$side.out" 2>&1 &
  done
  wait
  end=$(date +%s.%N)
  both=$(echo "$end - $start" | bc -l | xargs printf '%.2f')
  echo "two passes over two folders at once: ${both}s, $(rate "$count" "$both") files/s, peak memory" \
    "$(cat "$tmp/two/a.time") and $(cat "$tmp/two/b.time") KiB"
  exit 0
fi

# --- Loads against each engine's own import -------------------------------
# Loads the files of a set ROUNDS times into each engine by kdw-inbox and by
# the engine's own import of the same rows; prints a line per engine.
compare() { # KEY LABEL FILES-FOLDER TODAY
  local key=$1 label=$2 files=$3 today=$4 round ratios="" inbox_times="" own_times="" rows=0
  echo
  echo "$label: $(find "$files" -name 'QTRW_*.DAT' | wc -l) files ($(du -sh "$files" | cut -f1))"
  printf '%-11s %10s %11s %11s %11s   %s\n' engine rows kdw-inbox "own import" "rows/s" "ratio min median max"
  # SQLite
  ratios=""
  for round in $(seq "$rounds"); do
    local db=$tmp/$key-$round.sqlite own=$tmp/$key-own-$round.sqlite
    rm -f "$db"* "$own"*
    inbox_pass "$db" "$files" "$tmp/pass" "$today"
    inbox_times="$inbox_times $seconds"
    local inbox_seconds=$seconds
    if [ "$round" -eq 1 ]; then
      rows=0
      for t in $tables; do
        sqlite3 -csv "$db" "SELECT * FROM $t" >"$tmp/$t.csv"
        rows=$((rows + $(wc -l <"$tmp/$t.csv")))
      done
      [ "$(id -u)" -ne 0 ] || chmod o+r "$tmp"/*.csv
    fi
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
    ratios="$ratios $(ratio "$inbox_seconds" "$seconds")"
    own_times="$own_times $seconds"
    [ "$round" -eq "$rounds" ] || rm -f "$db"* "$own"*
  done
  local inbox_median own_median
  inbox_median=$(echo "$inbox_times" | tr ' ' '\n' | grep . | spread | cut -d' ' -f2)
  own_median=$(echo "$own_times" | tr ' ' '\n' | grep . | spread | cut -d' ' -f2)
  printf '%-11s %10d %10ss %10ss %11s   %s\n' SQLite "$rows" "$inbox_median" "$own_median" \
    "$(rate "$rows" "$inbox_median")" "$(echo "$ratios" | tr ' ' '\n' | grep . | spread)"
  cp "$tmp/$key-$rounds.sqlite" "$tmp/$key.sqlite"
  # PostgreSQL
  if [ -z "$pg" ]; then
    echo "PostgreSQL  (not installed: its server programs are missing)"
    return
  fi
  ratios=""
  inbox_times=""
  own_times=""
  for round in $(seq "$rounds"); do
    new_pg_db
    local inbox_name=$pg_name
    inbox_pass "$pg_url" "$files" "$tmp/pass" "$today"
    local inbox_seconds=$seconds
    inbox_times="$inbox_times $seconds"
    new_pg_db
    pg_dump -h "$pg" -U postgres -s "$inbox_name" | psql -h "$pg" -U postgres -q "$pg_name" >/dev/null
    pg_dump -h "$pg" -U postgres -a -t deliveries "$inbox_name" | psql -h "$pg" -U postgres -q "$pg_name" >/dev/null
    {
      echo "BEGIN;"
      for t in $tables; do echo "\\copy $t FROM '$tmp/$t.csv' WITH (FORMAT csv)"; done
      echo "COMMIT;"
    } >"$tmp/copy.sql"
    timed psql -h "$pg" -U postgres -q -v ON_ERROR_STOP=1 -f "$tmp/copy.sql" "$pg_name"
    ratios="$ratios $(ratio "$inbox_seconds" "$seconds")"
    own_times="$own_times $seconds"
    last_pg=$inbox_name
  done
  inbox_median=$(echo "$inbox_times" | tr ' ' '\n' | grep . | spread | cut -d' ' -f2)
  own_median=$(echo "$own_times" | tr ' ' '\n' | grep . | spread | cut -d' ' -f2)
  printf '%-11s %10d %10ss %10ss %11s   %s\n' PostgreSQL "$rows" "$inbox_median" "$own_median" \
    "$(rate "$rows" "$inbox_median")" "$(echo "$ratios" | tr ' ' '\n' | grep . | spread)"
}

make_files busy 1 "$days"
compare busy "a busy shop's $days days" "$store/busy-files" "$(day_after "$days")"

make_files chain "$shops" "$shop_days" --products 300 --documents-per-day 60 --warehouses 1
compare chain "a chain's $shops shops x $shop_days days" "$store/chain-files" "$(day_after "$shop_days")"
chain_sqlite=$tmp/chain.sqlite
chain_pg=${last_pg:-}

# --- The analyst's first questions, SQLite against PostgreSQL -------------
# The views of docs/inbox.md and the join of sales with products' names.
queries=(
  "sales per shop per day|SELECT shop, day, wart_s_cs FROM sales_per_shop_day ORDER BY shop, day"
  "stock on a date|SELECT shop, id_tow, ilosc_m, nazwa FROM stock_per_day WHERE day = '2024-01-03' ORDER BY shop, id_tow"
  "products by EAN|SELECT shop, day, nazwa FROM products_by_ean WHERE ean IN (SELECT ean FROM tow LIMIT 20) ORDER BY shop, day"
  "purchases per supplier|SELECT nip, SUM(wart_z_cz) FROM purchases_per_supplier GROUP BY nip ORDER BY nip"
  "sales with products' names|SELECT days.shop, tow.nazwa, SUM(spr.wart_s_cs) FROM days JOIN spr ON spr.delivery_id = days.delivery_id JOIN tow ON tow.delivery_id = spr.delivery_id AND tow.id_tow = spr.id_tow GROUP BY days.shop, tow.nazwa ORDER BY 1, 2"
)
echo
echo "the analyst's first questions on the chain's data (seconds, best of 3):"
printf '%-28s %10s %11s %8s\n' question SQLite PostgreSQL ratio
best_of_3() { # COMMAND... ; sets best
  best=""
  for _ in 1 2 3; do
    timed "$@"
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" -eq 1 ]; then best=$seconds; fi
  done
}
for q in "${queries[@]}"; do
  name=${q%%|*}
  sql=${q#*|}
  best_of_3 sqlite3 "$chain_sqlite" "$sql"
  sqlite_best=$best
  if [ -n "$chain_pg" ]; then
    best_of_3 psql -h "$pg" -U postgres -q -At -c "$sql" "$chain_pg"
    printf '%-28s %9ss %10ss %8s\n' "$name" "$sqlite_best" "$best" "$(ratio "$sqlite_best" "$(echo "if ($best < 0.01) 0.01 else $best" | bc -l)")"
  else
    printf '%-28s %9ss %11s\n' "$name" "$sqlite_best" "-"
  fi
done

# --- Peak memory, flat in the number of files ----------------------------
half=$tmp/half-files
mkdir -p "$half"
busy_files=$(find "$store/busy-files" -name 'QTRW_*.DAT' | wc -l)
find "$store/busy-files" -name 'QTRW_*.DAT' | sort | awk -v n=$((busy_files / 2)) 'NR <= n' | xargs cp -t "$half"
inbox_pass "$tmp/half.sqlite" "$half" "$tmp/half" "$(day_after "$days")"
half_peak=$peak_kib
inbox_pass "$tmp/all.sqlite" "$store/busy-files" "$tmp/all" "$(day_after "$days")"
echo
echo "peak memory of a SQLite pass: $((busy_files / 2)) files ${half_peak} KiB, $busy_files files ${peak_kib} KiB" \
  "(ratio $(ratio "$peak_kib" "$half_peak"))"

# --- A pass over files that are all recorded already -----------------------
recorded_shops=$(((recorded_files + 99) / 100))
make_files recorded "$recorded_shops" 100 --products 20 --documents-per-day 5 --warehouses 1
today=$(day_after 100)
inbox_pass "$tmp/recorded.sqlite" "$store/recorded-files" "$tmp/recorded" "$today"
count=$(find "$store/recorded-files" -name 'QTRW_*.DAT' | wc -l)
load_seconds=$seconds
find "$tmp/recorded/in/archive" -name 'QTRW_*.DAT' -print0 | xargs -0 cat >/dev/null  # in the page cache, as for the pass
timed bash -c "find '$tmp/recorded/in/archive' -name 'QTRW_*.DAT' -print0 | xargs -0 sha256sum"
read_seconds=$seconds
# Every file back in incoming, its record in the database: a pass that
# ended before it moved them.
find "$tmp/recorded/in/archive" -name 'QTRW_*.DAT' -exec mv -t "$tmp/recorded/in/" {} +
timed "$bin/kdw-inbox" run --db "$tmp/recorded.sqlite" --incoming "$tmp/recorded/in" --requests "$tmp/recorded/req" \
  --today "$today"
echo
echo "$count files recorded already: loading them took ${load_seconds}s; reading and hashing them" \
  "(sha256sum) ${read_seconds}s; a pass over them, only moved: ${seconds}s (ratio to reading" \
  "$(ratio "$seconds" "$(echo "if ($read_seconds < 0.01) 0.01 else $read_seconds" | bc -l)"))"
find "$tmp/recorded/in/archive" -name 'QTRW_*.DAT' -exec cp -t "$tmp/recorded/in/" {} +
timed "$bin/kdw-inbox" run --db "$tmp/recorded.sqlite" --incoming "$tmp/recorded/in" --requests "$tmp/recorded/req" \
  --today "$today"
echo "the same $count files sent again, recorded as duplicates: ${seconds}s"
echo
echo "targets: kdw-inbox within 1.5 times of each engine's own import; a pass over recorded files little more than"
echo "reading them; the memory flat in the number of files; each question on SQLite within 10 times of PostgreSQL"
