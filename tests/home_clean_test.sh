#!/bin/sh
# Wine's menu builder turns every shortcut configure saves into desktop
# entries; they must land in the prefix (removed with it), never in the home
# folder of whoever runs the tests. Runs configure and unconfigure in a
# copy of the test prefix with HOME an empty folder, then checks that the
# folder is still empty and that the entries were made in the copy.
set -u
here=$(dirname "$0")
. "$here/../cmake/wine-env.sh"
base=$(realpath -m "${KTR_WINE_PREFIX:?}")
copy=$(ktr_copy_prefix "$base") || exit 2
home=$(mktemp -d "$base-home.XXXXXX")
status=0
(
  export HOME="$home"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
  ktr_wine_env "$copy"
  ktr_server_start
  wine "$1" --gtest_filter=UnconfigureE2E.RoundTripRemovesWhatUnconfigureOwns </dev/null >"$copy.log" 2>&1
  rc=$?
  ktr_server_stop
  exit $rc
) || { echo "the round trip failed:"; cat "$copy.log"; status=1; }
left=$(find "$home" -mindepth 1 | head -20)
[ -z "$left" ] || { echo "written to the home folder:"; echo "$left"; status=1; }
entries=$(find "$copy/xdg" -name '*.desktop' 2>/dev/null | wc -l)
[ "$entries" -gt 0 ] || { echo "no desktop entry in the prefix: did the menu builder run?"; status=1; }
[ $status = 0 ] && echo "home folder untouched; $entries desktop entries made inside the prefix"
ktr_remove_copy "$copy" || status=2
rm -rf "$copy.log" "$home"
exit $status
