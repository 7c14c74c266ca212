#!/usr/bin/env bash
# Makes the Debian package of kdw-inbox, dist/kdw-inbox_<version>_amd64.deb:
# the program, its manual page and guide, a systemd service that runs
# "--watch" as the system user kdw-inbox (and a timer that runs one pass
# every 15 minutes instead), the settings file /etc/kdw-inbox/kdw-inbox.conf,
# and the user, made by systemd-sysusers when the package is configured.
# Neither unit is enabled on installation: the settings name the chain's
# folders and database first. Then lintian checks the package and
# systemd-analyze the units, when they are installed.
#
#   tools/package-deb.sh [--build DIR] [--out DIR]
#
# --build: a configured build folder whose kdw-inbox is packaged (default:
# build-release, configured as Release here); --out: where the package goes
# (default dist/).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-release
out=$top/dist
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "package-deb: unknown option $1" >&2; exit 2 ;;
  esac
done
for program in dpkg-deb dpkg-shlibdeps strip gzip; do
  command -v "$program" >/dev/null || { echo "package-deb: $program is missing (tools/setup.sh installs it)" >&2; exit 2; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target kdw-inbox -j "${VELDRA_JOBS:-4}" >/dev/null

version=$(sed -n 's/^project(veldra VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "package-deb: no version in CMakeLists.txt" >&2; exit 2; }
package=kdw-inbox_${version}_amd64.deb
files=$top/packaging/inbox

stage=$(mktemp -d "${TMPDIR:-/tmp}/kdw-inbox-deb-XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
umask 022
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/kdw-inbox" \
  "$root/lib/systemd/system" "$root/usr/lib/sysusers.d" "$root/etc/kdw-inbox"
install -m 0755 "$build/bin/kdw-inbox" "$root/usr/bin/kdw-inbox"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/kdw-inbox"
gzip -9n <"$files/kdw-inbox.1" >"$root/usr/share/man/man1/kdw-inbox.1.gz"
install -m 0644 "$top/docs/inbox.md" "$root/usr/share/doc/kdw-inbox/inbox.md"
install -m 0644 "$files/copyright" "$root/usr/share/doc/kdw-inbox/copyright"
gzip -9n <"$files/changelog" >"$root/usr/share/doc/kdw-inbox/changelog.gz"
for unit in kdw-inbox.service kdw-inbox-pass.service kdw-inbox-pass.timer; do
  install -m 0644 "$files/$unit" "$root/lib/systemd/system/$unit"
done
install -m 0644 "$files/kdw-inbox.sysusers" "$root/usr/lib/sysusers.d/kdw-inbox.conf"
install -m 0644 "$files/kdw-inbox.conf" "$root/etc/kdw-inbox/kdw-inbox.conf"
install -m 0755 "$files/postinst" "$root/DEBIAN/postinst"
install -m 0755 "$files/postrm" "$root/DEBIAN/postrm"
echo /etc/kdw-inbox/kdw-inbox.conf >"$root/DEBIAN/conffiles"

# The libraries the program needs, as the packages that hold them.
mkdir -p "$stage/debian"
printf 'Source: kdw-inbox\n\nPackage: kdw-inbox\nArchitecture: amd64\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -eroot/usr/bin/kdw-inbox 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" "$files/control" \
  >"$root/DEBIAN/control"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | sort | xargs md5sum) \
  >"$root/DEBIAN/md5sums"

mkdir -p "$out"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)} \
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$package" >/dev/null
echo "package-deb: $out/$package"

if command -v lintian >/dev/null; then
  # A tag that must stay goes into packaging/inbox/lintian-overrides, with its reason.
  lintian --fail-on error,warning --suppress-tags-from-file "$files/lintian-overrides" "$out/$package"
  echo "package-deb: lintian finds nothing to fix"
else
  echo "package-deb: lintian is not installed; the package is not checked" >&2
fi
if command -v systemd-analyze >/dev/null; then
  # The units as they are installed, but for the program's place: the
  # staged one, as the package is not installed here.
  mkdir -p "$stage/verify"
  for unit in "$root"/lib/systemd/system/*; do
    sed "s|/usr/bin/kdw-inbox|$root/usr/bin/kdw-inbox|" "$unit" >"$stage/verify/$(basename "$unit")"
  done
  (cd "$stage/verify" && SYSTEMD_UNIT_PATH="$stage/verify:" systemd-analyze verify --man=no \
    kdw-inbox.service kdw-inbox-pass.service kdw-inbox-pass.timer)
  echo "package-deb: systemd-analyze verify finds the units sound"
fi
