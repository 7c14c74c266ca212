#!/usr/bin/env bash
# The Debian package as a chain's IT installs it: tools/package-deb.sh makes
# it (lintian and systemd-analyze check it there), dpkg installs it, the
# installed units are verified, and one pass runs as the service's user
# with the installed settings file, edited as IT edits it, against a
# PostgreSQL server that the test starts; then the package is purged.
#
#   tests/inbox/package_test.sh BUILD_DIR
#
# Exits 77 (skipped) with the reason when it cannot run here: installing a
# package needs root.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?the build folder}" && pwd)
bin=$build/bin
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing the package with dpkg needs root"
for program in dpkg dpkg-deb dpkg-shlibdeps systemd-analyze systemd-sysusers runuser psql flock; do
  command -v "$program" >/dev/null || skip "$program is not installed (tools/setup.sh installs it)"
done
pg_bin=""
for v in 17 16 15; do [ -x "/usr/lib/postgresql/$v/bin/initdb" ] && { pg_bin=/usr/lib/postgresql/$v/bin; break; }; done
[ -n "$pg_bin" ] || skip "PostgreSQL's server programs are not installed (tools/setup.sh installs them)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kdw-inbox-package-XXXXXX")
chmod 0755 "$tmp"
pg=$tmp/pg
installed=false
cleanup() {
  if [ -f "$pg/data/postmaster.pid" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if $installed; then dpkg --purge kdw-inbox >/dev/null || echo "could not purge kdw-inbox" >&2; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The package of a Release build of its own, as tools/package-deb.sh makes
# it, whatever this build's flags (a sanitized build is no package).
"$top/tools/package-deb.sh" --build "$build/package-release" --out "$tmp/dist"
deb=$(ls "$tmp"/dist/kdw-inbox_*_amd64.deb)

# One installation at a time on this machine (other test runs may run this
# test too), and dpkg's own lock may be held by an installation of packages
# for a while: wait for it.
exec 9>/var/lock/kdw-inbox-package-test.lock
flock 9
installed=true  # purged at the end, also when half installed
for attempt in $(seq 1 120); do
  if dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then
    break
  fi
  grep -q "lock" "$tmp/dpkg.log" || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i failed"; }
  [ "$attempt" -lt 120 ] || fail "dpkg stayed locked"
  sleep 5
done

systemd-analyze verify --man=no /lib/systemd/system/kdw-inbox.service /lib/systemd/system/kdw-inbox-pass.service \
  /lib/systemd/system/kdw-inbox-pass.timer || fail "systemd-analyze verify"
id kdw-inbox >/dev/null || fail "the package made no user kdw-inbox"
[ "$(getent passwd kdw-inbox | cut -d: -f6)" = /var/lib/kdw-inbox ] || fail "kdw-inbox's home is not /var/lib/kdw-inbox"
[ -f /etc/kdw-inbox/kdw-inbox.conf ] || fail "no /etc/kdw-inbox/kdw-inbox.conf"

# The tests' PostgreSQL: a cluster of its own on a Unix socket.
mkdir -p "$pg"
chown postgres "$pg"
runuser -u postgres -- "$pg_bin/initdb" -D "$pg/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w \
  -o "-k $pg -c listen_addresses= -c fsync=off" start >/dev/null
chmod 0755 "$pg"
psql -h "$pg" -U postgres -q -c "CREATE DATABASE kdw" postgres

# Three days of a shop, in the FTP server's folders, which the service's
# user may write.
"$bin/veldra-books" generate --days 4 --products 30 --documents-per-day 10 --start-date 2024-01-01 "$tmp/books" \
  >/dev/null
mkdir -p "$tmp/work" "$tmp/srv/export" "$tmp/srv/import"
printf '[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n' \
  >"$tmp/work/KDW.ini"
"$bin/veldra-host" --books "$tmp/books" --work "$tmp/work" --now "2024-01-04 21:30:00" --quiet
mv "$tmp"/work/QTRW_*.DAT "$tmp/srv/export/"
chown -R kdw-inbox:kdw-inbox "$tmp/srv"

# The installed settings, edited: the database and the folders.
sed -i -e "s|^db = .*|db = postgresql://postgres@/kdw?host=$pg|" -e "s|^incoming = .*|incoming = $tmp/srv/export|" \
  -e "s|^requests = .*|requests = $tmp/srv/import|" /etc/kdw-inbox/kdw-inbox.conf
output=$(cd / && runuser -u kdw-inbox -- /usr/bin/kdw-inbox run --config /etc/kdw-inbox/kdw-inbox.conf --journal \
  --today 2024-01-05 2>&1) || fail "the pass failed: $output"
echo "$output"
[ "$output" = "pass: taken=3 loaded=3 unchanged=0 rejected=0 finished=0 left=0 requests=1 status=0" ] ||
  fail "not one journal line of three files loaded: $output"
[ "$(psql -h "$pg" -U postgres -At -c "SELECT COUNT(*) FROM days" kdw)" = 3 ] || fail "the days are not loaded"
[ "$(find "$tmp/srv/export/archive" -name 'QTRW_*.DAT' -user kdw-inbox | wc -l)" = 3 ] || fail "not archived"
[ -f "$tmp/srv/import/305120_braki.kdw" ] || fail "no requests file"
echo "the package installs, its units verify, and a pass as kdw-inbox with the installed settings loads the files"
