#!/bin/sh
# The test bench's own guards, on a small stand-in prefix (no Wine runs):
# a prefix copy that fails is a failure of the bench that names what could
# not be copied and leaves no copy behind; a file written in place through
# a copy's hard link (into the base) fails the test that did it, naming the
# file; and the base check names what changed in the base.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/cmake/wine-env.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktr-bench.XXXXXX")
base="$scratch/prefix"
mkdir -p "$base/drive_c/windows" "$base/dosdevices" "$base/xdg/data"
for hive in system user userdef; do echo "WINE REGISTRY $hive" > "$base/$hive.reg"; done
echo "[fonts]" > "$base/drive_c/windows/win.ini"
status=0
fail() { echo "FAILED: $*"; status=1; }

# A copy that cannot link one file (an immutable one here; a file that
# vanishes mid-copy ends the same way) says so and names it.
if chattr +i "$base/drive_c/windows/win.ini" 2>/dev/null; then
  output=$(KTR_WINE_PREFIX="$base" "$top/cmake/wine-run.sh" cmd /c exit 2>&1)
  rc=$?
  chattr -i "$base/drive_c/windows/win.ini"
  [ $rc -eq 2 ] || fail "a failed copy gave exit $rc, not 2"
  printf '%s\n' "$output" | grep -q '^TEST BENCH FAILURE' || fail "a failed copy does not say it is the bench's: $output"
  printf '%s\n' "$output" | grep -q 'drive_c/windows/win.ini' || fail "a failed copy does not name the file: $output"
  [ -z "$(ls -d "$base"-copy.* 2>/dev/null)" ] || fail "a failed copy left $(ls -d "$base"-copy.*)"
  [ $status = 0 ] && echo "ok a failed copy is the bench's failure and names win.ini"
else
  echo "ok (not shown: this file system or user cannot make a file immutable)"
fi

# A copy has registry files of its own and no menu-builder folder; a file
# written in place through its link fails the removal and names it, a file
# replaced under its name does not.
copy=$(ktr_copy_prefix "$base") || fail "a copy of the stand-in prefix failed"
[ "$(stat -c %h "$copy/system.reg")" = 1 ] || fail "the copy's system.reg is linked to the base's"
[ ! -e "$copy/xdg" ] || fail "the copy kept the base's menu-builder folder"
echo "replaced" > "$copy/new.ini" && mv "$copy/new.ini" "$copy/drive_c/windows/win.ini"
echo "written" >> "$copy/system.reg"
ktr_remove_copy "$copy" 2>/dev/null || fail "replacing a file or writing the copy's own registry was taken for a write into the base"
copy=$(ktr_copy_prefix "$base") || fail "a second copy of the stand-in prefix failed"
echo "[mail]" >> "$copy/drive_c/windows/win.ini"
output=$(ktr_remove_copy "$copy" 2>&1) && fail "a write in place through a link went unnoticed"
printf '%s\n' "$output" | grep -q "^TEST BENCH FAILURE.*" || fail "a write in place is not the bench's failure: $output"
printf '%s\n' "$output" | grep -q 'drive_c/windows/win.ini$' || fail "a write in place does not name the file: $output"
[ ! -e "$copy" ] || fail "the copy was left after a write in place"
[ $status = 0 ] && echo "ok a write in place through a link is named; a replaced file is not"

# The base check: as recorded, then one change of each kind is named.
"$top/cmake/wine-prefix.sh" base "$base" >/dev/null 2>&1 || fail "the stand-in prefix was not taken as a base"
"$top/cmake/wine-prefix.sh" check "$base" >/dev/null 2>&1 || fail "an unchanged base was taken for a changed one"
mkdir "$base/drive_c/KtrTest"
output=$("$top/cmake/wine-prefix.sh" check "$base" 2>&1) && fail "a folder added to the base went unnoticed"
printf '%s\n' "$output" | grep -q '^> d .*drive_c/KtrTest$' || fail "the base check does not name the added folder: $output"
[ $status = 0 ] && echo "ok the base check names what changed"

rm -rf "$scratch"
exit $status
