#!/bin/sh
# Runs a Windows program under Wine in the test prefix named by
# KTR_WINE_PREFIX. With KTR_FRESH_PREFIX=1 the program gets a hard-linked
# copy of that prefix with a server of its own, removed afterwards, so that
# what it registers cannot leak into other tests.
set -u
base=${KTR_WINE_PREFIX:?KTR_WINE_PREFIX names the test prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

if [ "${KTR_FRESH_PREFIX:-0}" = 1 ]; then
  copy=$(mktemp -d "${base}-copy.XXXXXX")
  rmdir "$copy"
  cp -al "$base" "$copy"
  # Wine saves a registry file that has more than one link in place, which
  # would write the copy's registry into the base: the copy gets files of
  # its own.
  for hive in "$copy"/*.reg; do cp --remove-destination "$base/${hive##*/}" "$hive"; done
  export WINEPREFIX="$copy"
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1
  wine "$@"
  rc=$?
  wineserver -k </dev/null >/dev/null 2>&1
  rm -rf "$copy"
  exit $rc
fi

export WINEPREFIX="$base"
exec wine "$@"
