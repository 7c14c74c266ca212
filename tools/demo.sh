#!/usr/bin/env bash
# The whole nightly cycle on the bundled sample shop:
#   1. sets up and builds (tools/setup.sh);
#   2. builds the sample shop's books from examples/sample-shop.json;
#   3. starts a loopback FTP server in a temporary folder, holding a
#      missing-days file in which the chain asks for two earlier days;
#   4. runs the export (today fixed at 6 January 2024): the file of
#      5 January is written and sent, the missing-days file is fetched;
#   5. runs it again a few minutes later: the two requested days are
#      exported again and sent;
#   6. shows what arrived on the server and what stayed local, and stops the
#      server;
#   7. checks every export file that arrived on the server with veldra-check.
# Everything happens in a temporary folder that is removed at the end
# (kept with KEEP=1).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/setup.sh"
bin=$build/bin

demo=$(mktemp -d -t veldra-demo-XXXXXX)
server_pid=""
finish() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || wait "$server_pid" 2>/dev/null || true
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

heading "First run: the day of 2024-01-05"
"$bin/veldra-host" --books "$demo/books" --work "$demo/work" --now "2024-01-06 21:30:00"
first=$(ls "$demo/ftp/home/export" | head -n 1)
heading "What the chain received: $first"
cat "$demo/ftp/home/export/$first"

heading "Second run: the days the chain asked for"
"$bin/veldra-host" --books "$demo/books" --work "$demo/work" --now "2024-01-06 21:35:00"

heading "On the server"
(cd "$demo/ftp/home" && ls -l export import | sed 's/^/  /')
heading "Left in the shop's folder"
(cd "$demo/work" && ls -l | sed 's/^/  /')

heading "Checking what arrived on the server"
"$bin/veldra-check" --summary "$demo/ftp/home/export/"*.DAT
