#!/usr/bin/env bash
# Makes the release package that a shop is handed:
#
#   dist/kdwexport-<version>-win32.zip
#     kdwexport-<version>-win32/kdwexport.dll       the module, with its version resource
#     kdwexport-<version>-win32/kdw-check.exe       the checker of export files, in Polish (--lang en: English)
#     kdwexport-<version>-win32/instrukcja.md       the operator's guide in Polish,
#     kdwexport-<version>-win32/instrukcja.txt        and as text with CR LF for Notepad
#     kdwexport-<version>-win32/operator-guide.md   the same in English,
#     kdwexport-<version>-win32/operator-guide.txt    and as text with CR LF
#     kdwexport-<version>-win32/KDW.ini             a commented sample, every key at its default (CR LF)
#     kdwexport-<version>-win32/SHA256SUMS          the SHA-256 of each file above
#
# <version> is the module's own version (WERSJA, as every export file states
# it) and the first ten digits of the commit, such as 1.5.714.2054p-1a2b3c4d5e.
#
# Usage: tools/package-win32.sh [--out DIR] [--commit REV]
#   --out DIR      where the zip goes (default: dist/ of the checkout)
#   --commit REV   the commit to package (default: HEAD)
# VELDRA_JOBS sets the build's -j (default 4).
#
# The package is made from the commit itself (git archive), in a fresh
# temporary folder, never from the working tree: uncommitted changes are not
# in it. The same commit gives byte for byte the same DLL and zip wherever and
# whenever it is built: the compiler maps the folders away, the image carries
# no time stamp, the zip's entries carry the commit's time (SOURCE_DATE_EPOCH,
# which overrides it), in a fixed order with fixed attributes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$top/dist
rev=HEAD
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --commit) rev=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "package-win32.sh: unknown argument $1 (--help)" >&2; exit 2 ;;
  esac
done

"$top/tools/install-packages.sh" git g++-mingw-w64-i686 cmake make python3

commit=$(git -C "$top" rev-parse --verify "$rev^{commit}")
short=${commit:0:10}
version=$(git -C "$top" show "$commit:module/export/section_writers.cpp" |
  sed -n 's/^constexpr char kVersion\[\] = "\([^"]*\)";$/\1/p')
[ -n "$version" ] || { echo "package-win32.sh: no module version in $short" >&2; exit 1; }
name=kdwexport-$version-$short-win32
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct "$commit")}
if [ "$rev" = HEAD ] && [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "package-win32.sh: the working tree has uncommitted changes; the package holds commit $short without them" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kdwexport-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git -C "$top" archive --format=tar "$commit" | tar -x -C "$work/src"

echo "Building kdwexport.dll $version ($short)"
cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF -DVELDRA_WERROR=ON -DVELDRA_COMMIT="$short" >/dev/null
cmake --build "$work/build" -j "${VELDRA_JOBS:-4}" --target kdwexport kdw-check >/dev/null

stage=$work/stage/$name
mkdir -p "$stage"
cp "$work/build/bin/kdwexport.dll" "$work/build/bin/kdw-check.exe" "$stage/"
# Windows' own form for text: CR LF line ends, and for the guides a UTF-8 byte
# order mark, by which Notepad knows the Polish letters.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
cp "$work/src/docs/pl/instrukcja.md" "$stage/instrukcja.md"
cp "$work/src/docs/operator-guide.md" "$stage/operator-guide.md"
{ printf '\357\273\277'; crlf "$work/src/docs/pl/instrukcja.md"; } >"$stage/instrukcja.txt"
{ printf '\357\273\277'; crlf "$work/src/docs/operator-guide.md"; } >"$stage/operator-guide.txt"
crlf "$work/src/docs/KDW.ini" >"$stage/KDW.ini"
(cd "$stage" && LC_ALL=C sha256sum KDW.ini instrukcja.md instrukcja.txt kdw-check.exe kdwexport.dll \
  operator-guide.md operator-guide.txt >SHA256SUMS)

mkdir -p "$out"
python3 "$work/src/tools/reproducible-zip.py" "$out/$name.zip.part" "$epoch" "$work/stage" "$name"
mv "$out/$name.zip.part" "$out/$name.zip"
echo "$out/$name.zip"
(cd "$out" && sha256sum "$name.zip")
