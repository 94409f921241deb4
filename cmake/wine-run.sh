#!/bin/sh
# Runs a Windows program under Wine for a test: in a hard-linked copy of the
# base prefix named by KTR_WINE_PREFIX, with a server of its own, removed
# afterwards. Nothing runs in the base itself, so tests may copy it at any
# time while others run: what one test registers, creates or deletes reaches
# no other. Exits with the program's code, or 2 when the test bench failed.
set -u
. "$(dirname "$0")/wine-env.sh"
base=$(realpath -m "${KTR_WINE_PREFIX:?KTR_WINE_PREFIX names the base prefix}")
ktr_is_prefix "$base" || {
  echo "TEST BENCH FAILURE: $base is not a Wine prefix (the wine_prefix_base test makes it)" >&2
  exit 2
}
copy=$(ktr_copy_prefix "$base") || exit 2
# A test that ctest ends at its limit still takes its server and copy along.
trap 'ktr_server_stop; rm -rf "$copy"; exit 2' HUP INT TERM
ktr_wine_env "$copy"
ktr_server_start
# KTR_WINE_GRAPHICS: a window driver for the copy (null for programs that
# must create windows without a display).
if [ -n "${KTR_WINE_GRAPHICS:-}" ] && ! ktr_window_driver "$KTR_WINE_GRAPHICS"; then
  echo "TEST BENCH FAILURE: the window driver $KTR_WINE_GRAPHICS could not be set in $copy" >&2
  ktr_server_stop
  rm -rf "$copy"
  exit 2
fi
wine "$@"
rc=$?
ktr_server_stop
trap - HUP INT TERM
ktr_remove_copy "$copy" || [ $rc -ne 0 ] || rc=2
exit $rc
