#!/usr/bin/env bash
# The release package (tools/package-win32.sh) of the checkout's commit, made
# twice, one after the other, in two temporary folders of different names
# and lengths: the two zips, and the DLLs in them, are the same bytes; the
# zip holds what a shop is handed, the text copies in Windows' line ends,
# checksums that match and the commit's time; the DLL states its version
# and commit and holds no trace of the folders it was built in.
# Usage: package_reproducible.sh TOP PYTHON
set -euo pipefail
top=$1 python=$2
git -C "$top" rev-parse --verify -q HEAD >/dev/null || { echo "not a git checkout: skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/second-build-in-a-folder-with-a-much-longer-name"
for build in a second-build-in-a-folder-with-a-much-longer-name; do
  TMPDIR=$work/$build VELDRA_JOBS=${VELDRA_JOBS:-4} "$top/tools/package-win32.sh" --out "$work/$build/dist" >/dev/null
done
first=$(ls "$work"/a/dist/kdwexport-*-win32.zip)
second=$(ls "$work"/second-*/dist/kdwexport-*-win32.zip)
[ "$(basename "$first")" = "$(basename "$second")" ] || fail "the two packages are named $first and $second"
cmp "$first" "$second" || fail "the two zips differ"

commit=$(git -C "$top" rev-parse HEAD)
version=$(sed -n 's/^constexpr char kVersion\[\] = "\([^"]*\)";$/\1/p' "$top/module/export/section_writers.cpp")
name=kdwexport-$version-${commit:0:10}-win32
[ "$(basename "$first")" = "$name.zip" ] || fail "the package is named $(basename "$first"), not $name.zip"

"$python" - "$first" "$name" "$(git -C "$top" log -1 --format=%ct HEAD)" <<'EOF' || fail "the zip's entries"
import sys, time, zipfile
path, name, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
want = [f"{name}/"] + [f"{name}/{f}" for f in ("KDW.ini", "SHA256SUMS", "instrukcja.md", "instrukcja.txt",
                                             "kdw-check.exe", "kdwexport.dll", "operator-guide.md",
                                             "operator-guide.txt")]
with zipfile.ZipFile(path) as z:
    got = [i.filename for i in z.infolist()]
    if got != want:
        sys.exit(f"entries {got}, expected {want}")
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    for i in z.infolist():
        if i.date_time != (stamp[0], stamp[1], stamp[2], stamp[3], stamp[4], stamp[5] - stamp[5] % 2):
            sys.exit(f"{i.filename} carries the time {i.date_time}, not the commit's")
    z.extractall(sys.argv[1] + ".unpacked")
EOF
"$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$second" "$second.unpacked"
cmp "$first.unpacked/$name/kdwexport.dll" "$second.unpacked/$name/kdwexport.dll" || fail "the two DLLs differ"
cmp "$first.unpacked/$name/kdw-check.exe" "$second.unpacked/$name/kdw-check.exe" || fail "the two checkers differ"

cd "$first.unpacked/$name"
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the files"
for text in instrukcja.txt operator-guide.txt KDW.ini; do
  lines=$(wc -l <"$text")
  [ "$lines" -gt 10 ] && [ "$(grep -c $'\r$' "$text")" -eq "$lines" ] || fail "$text has lines without CR LF"
done
cmp <(tail -c +4 instrukcja.txt | tr -d '\r') "$top/docs/pl/instrukcja.md" || fail "instrukcja.txt is not the guide"
cmp <(tr -d '\r' <KDW.ini) "$top/docs/KDW.ini" || fail "KDW.ini is not the sample"
! grep -q -a -e "$work" -e package-test -e kdwexport-package kdwexport.dll || fail "the DLL holds a build folder"
! grep -q -a -e "$work" -e package-test -e kdwexport-package kdw-check.exe || fail "the checker holds a build folder"
"$python" "$top/tests/windows/check_version_resource.py" kdwexport.dll "$version" || fail "the version resource"
"$python" "$top/tests/windows/check_version_resource.py" kdwexport.dll | grep -qx "ProductVersion: $version (${commit:0:10})" ||
  fail "the product version does not name the commit"
echo "$name.zip: the same bytes from two builds"
