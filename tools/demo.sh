#!/usr/bin/env bash
# The whole nightly cycle on the bundled sample shop, from the shop's books to
# the chain's database:
#   1. sets up and builds (tools/setup.sh);
#   2. builds the sample shop's books from examples/sample-shop.json;
#   3. starts a loopback FTP server in a temporary folder, holding a
#      missing-days file in which the chain asks for 2024-01-03 and
#      2024-01-04 again;
#   4. first run, today fixed at 6 January 2024, 21:30: the file of
#      yesterday, 2024-01-05, is written and sent, and the chain's
#      missing-days file is fetched;
#   5. second run, five minutes later: the two days the chain asked for are
#      exported and sent, and 2024-01-05 is sent once more, because every run
#      starts with the last day it recorded (DataRaportu), so that documents
#      entered after a run still reach the chain;
#   6. shows what arrived on the server and what stayed in the shop's folder,
#      and stops the server;
#   7. checks every file that arrived with veldra-check;
#   8. the chain's side: kdw-inbox loads the files into a SQLite database,
#      finds no day missing and removes the chain's request.
# Everything happens in a temporary folder that is removed at the end; with
# KEEP=1 it is kept and its name is printed.
#
# Usage: tools/demo.sh            (KEEP=1 tools/demo.sh keeps the folder)
# VELDRA_JOBS sets the build's parallel jobs (default: one a core).
set -euo pipefail
case ${1:-} in
  -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "demo.sh: unknown argument $1 (--help)" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/setup.sh"
bin=$build/bin

demo=$(mktemp -d -t veldra-demo-XXXXXX)
server_pid=""
stop_server() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
finish() {
  stop_server
  if [ "${KEEP:-0}" = 1 ]; then echo "Kept: $demo"; else rm -rf "$demo"; fi
}
trap finish EXIT

heading() { printf '\n=== %s ===\n' "$*"; }

heading "The sample shop's books"
"$bin/veldra-books" build "$top/examples/sample-shop.json" "$demo/books"
ls "$demo/books" | tr '\n' ' '
echo

heading "A loopback FTP server"
mkdir -p "$demo/ftp/home/export" "$demo/ftp/home/import" "$demo/work"
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s' "$password" >"$demo/ftp-password"
echo '{}' >"$demo/ftp-control.json"
printf '20240103\r\n20240104\r\n' >"$demo/ftp/home/import/305120_braki.kdw"
/usr/bin/python3 "$top/tests/ftp/ftp_test_server.py" --root "$demo/ftp" --user kdw \
  --password-file "$demo/ftp-password" --control "$demo/ftp-control.json" --events "$demo/ftp-events.jsonl" \
  >"$demo/ftp-ready" 2>"$demo/ftp-errors" &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q '^READY ' "$demo/ftp-ready" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^READY / { print $2 }' "$demo/ftp-ready")
[ -n "$port" ] || { cat "$demo/ftp-errors"; echo "the FTP server did not start" >&2; exit 1; }
echo "listening on 127.0.0.1:$port, user kdw; the chain asks for 2024-01-03 and 2024-01-04 again"

# The shop's settings: its codes and the chain's server. Everything else is
# created with its default by the first run.
cat >"$demo/work/KDW.ini" <<INI
[NazwaPliku]
kod_KDW_sklepu=305120
kodSklepu=305120
[ParametryFTP]
serwerFTP=127.0.0.1:$port
uzytkownik=kdw
haslo=$password
folderDanychWysylanych=/home/export/
folderDanychPobieranych=/home/import/
INI

heading "First run, 6 January 2024 at 21:30: yesterday, 2024-01-05"
"$bin/veldra-host" --books "$demo/books" --work "$demo/work" --now "2024-01-06 21:30:00"
first=$(ls "$demo/ftp/home/export" | head -n 1)
echo "Sent: $first (the day of 2024-01-05, the first run's yesterday)."
requested=$(tr -d '\r' <"$demo/work/305120_braki.kdw" | sed -E 's/^(....)(..)(..)$/\1-\2-\3/' | paste -sd ' ' | sed 's/ / and /g')
echo "Fetched: 305120_braki.kdw, in which the chain asks for $requested again."
heading "What the chain received: $first"
cat "$demo/ftp/home/export/$first"
echo "(SCIEZKA_EXP, in the INFO line, is the books folder: a temporary folder of this demo.)"

heading "Second run, five minutes later: the days the chain asked for, and 2024-01-05 again"
echo "2024-01-03 and 2024-01-04 come from the chain's missing-days file; 2024-01-05 is sent again because a"
echo "run starts with the last day it recorded (DataRaportu in KDW.ini), so that documents entered after the"
echo "last run reach the chain too. At the chain the later file of a day replaces the earlier one."
before=$(ls "$demo/ftp/home/export")
"$bin/veldra-host" --books "$demo/books" --work "$demo/work" --now "2024-01-06 21:35:00"
echo "Sent: $(ls "$demo/ftp/home/export" | grep -vxF "$before" | paste -sd ' ')"

heading "On the server"
(cd "$demo/ftp/home" && ls -l export import | sed 's/^/  /')
heading "Left in the shop's folder"
(cd "$demo/work" && ls -l | sed 's/^/  /')
echo "No QTRW_*.DAT waits here: every file reached the server. The missing-days file was fetched again at the"
echo "second run's end, since no pass of the chain has answered yet: it still asks for 2024-01-03 and 2024-01-04."

stop_server

heading "Checking what arrived on the server"
(cd "$demo/ftp/home/export" && "$bin/veldra-check" --summary QTRW_*.DAT)

heading "The chain's side: kdw-inbox loads what arrived"
(cd "$demo/ftp/home" && "$bin/kdw-inbox" run --db ../../chain.sqlite --incoming export --requests import --today 2024-01-06 &&
  "$bin/kdw-inbox" status --db ../../chain.sqlite --today 2024-01-06)
echo "The later file of 2024-01-05 replaced the earlier one. Nothing is missing now, so the chain's request is"
echo "gone from the server. The shop still holds the copy it fetched at the second run: its next run sends"
echo "2024-01-03 and 2024-01-04 once more and then finds no request on the server."

heading "What to open next"
cat <<'NEXT'
  docs/pl/instrukcja.md   the shop's guide (English: docs/operator-guide.md): installing, the nightly run,
                          every message and what to do
  docs/chain-guide.md     the chain's guide: its FTP server, kdw-inbox, the helpdesk
  docs/architecture.md    the code on one page: the layers, one night's data flow, the departures from the design
  KEEP=1 tools/demo.sh    keeps the demo's folder: the books, the shop's folder, the server's files, the database
NEXT
