#!/usr/bin/env bash
# kdw-inbox serve: how fast the helpdesk's grid answers for a large chain.
# A database of SHOPS shops over HISTORY days (each day loaded, some sent
# again, some rejected, some missing), loaded with each engine's own import
# (psql's \copy, the sqlite3 shell's .import), then `kdw-inbox serve` on it
# and GETs of the grid of the 31 days up to yesterday, of one shop's page and
# of the refresh token. Prints the median and the slowest answer against the
# target (the grid under 200 ms on PostgreSQL); it asserts nothing.
#
#   tools/bench/serve_benchmark.sh [BUILD_DIR] [--shops N] [--history DAYS] [--requests N]
#
# PostgreSQL's part runs when its server programs are installed (a cluster
# in a temporary folder, on a Unix socket, as the "postgres" user when run
# as root); SQLite's always.
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
shops=1000
history=365
requests=30
while [ $# -gt 0 ]; do
  case "$1" in
    --shops) shops=$2; shift 2 ;;
    --history) history=$2; shift 2 ;;
    --requests) requests=$2; shift 2 ;;
    *) echo "serve_benchmark: unknown option $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$build/bin" && pwd)
[ -x "$bin/kdw-inbox" ] || { echo "serve_benchmark: $bin/kdw-inbox is missing; build the project first" >&2; exit 2; }
for program in curl sqlite3 python3; do
  command -v $program >/dev/null || { echo "serve_benchmark: $program is missing" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kdw-serve-bench-XXXXXX")
pg_stop=()
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ ${#pg_stop[@]} -gt 0 ]; then "${pg_stop[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
today=2025-01-01

# The chain's deliveries as CSV, one file a table: for each shop and day a
# loaded file; every 29th day sent again (replaced), every 97th rejected
# and sent again, every 53rd rejected only, every 41st missing.
python3 - "$tmp" "$shops" "$history" "$today" <<'PY'
import csv, datetime, sys
folder, shops, history, today = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
end = datetime.date.fromisoformat(today)
deliveries = csv.writer(open(folder + "/deliveries.csv", "w", newline=""))
days = csv.writer(open(folder + "/days.csv", "w", newline=""))
biz = csv.writer(open(folder + "/biz.csv", "w", newline=""))
next_id = 0
def delivery(shop, day, time, outcome, findings=""):
    global next_id
    next_id += 1
    stamp = day.strftime("%Y%m%d")
    name = "QTRW_%s_TW0001_%s_%s.DAT" % (shop, stamp, time)
    deliveries.writerow([next_id, shop, day.isoformat(), name, "" if outcome == "rejected" else
                         (day + datetime.timedelta(days=1)).isoformat() + " 21:30:00", "%064x" % next_id,
                         20000, (day + datetime.timedelta(days=1)).isoformat() + " 22:00:00", outcome,
                         "%s/%s/%s" % (shop, day.isoformat(), name), findings])
    return next_id
for s in range(shops):
    shop = str(300000 + s)
    for d in range(history, 0, -1):
        day = end - datetime.timedelta(days=d)
        k = s * 7 + d
        if k % 41 == 0:
            continue
        if k % 53 == 0:
            delivery(shop, day, "213000", "rejected", "the last line has no line end: the file is cut off\n")
            continue
        if k % 97 == 0:
            delivery(shop, day, "213000", "rejected", "the last line has no line end: the file is cut off\n")
        if k % 29 == 0:
            delivery(shop, day, "203000", "replaced")
        loaded = delivery(shop, day, "213000", "loaded")
        days.writerow([shop, day.isoformat(), loaded])
        biz.writerow([loaded, 100000 + k % 5000 * 10, 120000 + k % 7000 * 10, 150000 + k % 9000 * 10, 300 + k % 50,
                      12000, 500000])
PY
rows=$(wc -l <"$tmp/deliveries.csv")
echo "kdw-inbox serve benchmark: $shops shops, $history days of history, $rows deliveries; the grid of 31 days"
printf '%-12s %-26s %10s %10s %10s\n' engine request median slowest target

# Starts serve on DB; sets port.
start_server() {
  "$bin/kdw-inbox" serve --db "$1" --listen 127.0.0.1:0 --today "$today" >"$tmp/serve.out" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 1 600); do
    port=$(grep -o 'http://127.0.0.1:[0-9]*' "$tmp/serve.out" | sed 's/.*://' || true)
    [ -n "$port" ] && return
    sleep 0.1
  done
  cat "$tmp/serve.out" >&2
  exit 1
}

stop_server() {
  kill "$server"
  wait "$server" || true
  server=""
}

# GETs PATH --requests times; prints the median and the slowest in ms.
measure() { # ENGINE LABEL PATH TARGET-MS
  curl -s -o /dev/null "http://127.0.0.1:$port$3"  # the first connection and the engine's caches
  for _ in $(seq 1 "$requests"); do
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port$3"
  done | sort -n | awk -v engine="$1" -v label="$2" -v target="$4" '
    { t[NR] = $1 * 1000 }
    END { printf "%-12s %-26s %8.1fms %8.1fms %10s\n", engine, label, t[int((NR + 1) / 2)], t[NR], target }'
}

run_requests() { # ENGINE
  measure "$1" "grid ($shops x 31 days)" /api/grid "200 ms"
  measure "$1" "one shop's page" "/api/shop?shop=300500" ""
  measure "$1" "refresh token" /api/changes ""
  bytes=$(curl -s "http://127.0.0.1:$port/api/grid" | wc -c)
  echo "$1: the grid's JSON is $bytes bytes"
}

# --- SQLite --------------------------------------------------------------
db=$tmp/inbox.sqlite
mkdir -p "$tmp/in" "$tmp/req"
"$bin/kdw-inbox" run --db "$db" --incoming "$tmp/in" --requests "$tmp/req" --today "$today" >/dev/null
{
  echo "BEGIN;"
  for t in deliveries days biz; do echo ".import --csv $tmp/$t.csv $t"; done
  echo "UPDATE deliveries SET generated_at = NULL WHERE generated_at = '';"
  echo "UPDATE deliveries SET findings = NULL WHERE findings = '';"
  echo "COMMIT;"
  echo "ANALYZE;"
} | sqlite3 "$db"
start_server "$db"
run_requests SQLite
stop_server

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
  psql -h "$pg" -U postgres -q -c 'CREATE DATABASE inbox' postgres
  url="postgresql://postgres@/inbox?host=$pg"
  rm -rf "$tmp/in" "$tmp/req" && mkdir -p "$tmp/in" "$tmp/req"
  "$bin/kdw-inbox" run --db "$url" --incoming "$tmp/in" --requests "$tmp/req" --today "$today" >/dev/null
  {
    echo "BEGIN;"
    for t in deliveries days biz; do echo "\\copy $t FROM '$tmp/$t.csv' WITH (FORMAT csv)"; done
    echo "COMMIT;"
    echo "ANALYZE;"
  } >"$tmp/copy.sql"
  psql -h "$pg" -U postgres -q -v ON_ERROR_STOP=1 -f "$tmp/copy.sql" inbox
  start_server "$url"
  run_requests PostgreSQL
  stop_server
else
  echo "PostgreSQL   (not installed: its server programs are missing)"
fi
