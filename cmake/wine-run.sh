#!/bin/sh
# Runs a Windows program under Wine for a test: in a hard-linked copy of the
# base prefix, with a server of its own, removed afterwards. Nothing runs in
# the base itself, so tests may copy it at any time while others run: what
# one test registers, creates or deletes reaches no other. Exits with the
# program's code, or 2 when the test bench failed.
#   wine-run.sh [--base PREFIX] [--graphics DRIVER] PROGRAM [ARGUMENTS]
# The base is PREFIX, or else the one KTR_WINE_PREFIX names. DRIVER (null
# for programs that must create windows without a display) becomes the
# copy's window driver, as KTR_WINE_GRAPHICS does. ctest lists a
# test executable's cases (--gtest_list_tests) through this script before
# the first test has made the base: for a listing the base is made here
# when it is not there yet, as that test makes it.
set -u
here=$(dirname "$0")
. "$here/wine-env.sh"
if [ "${1:-}" = "--base" ] && [ $# -ge 2 ]; then
  KTR_WINE_PREFIX=$2
  shift 2
fi
if [ "${1:-}" = "--graphics" ] && [ $# -ge 2 ]; then
  KTR_WINE_GRAPHICS=$2
  shift 2
fi
base=$(realpath -m "${KTR_WINE_PREFIX:?KTR_WINE_PREFIX or --base names the base prefix}")
if ! ktr_is_prefix "$base"; then
  case " $* " in
    *" --gtest_list_tests "*) "$here/wine-prefix.sh" base "$base" >&2 || exit 2 ;;
  esac
fi
ktr_is_prefix "$base" || {
  echo "TEST BENCH FAILURE: $base is not a Wine prefix (the wine_prefix_base test makes it)" >&2
  exit 2
}
copy=$(ktr_copy_prefix "$base") || exit 2
# A test that ctest ends at its limit still takes its server and copy along.
trap 'ktr_server_stop; rm -rf "$copy"; exit 2' HUP INT TERM
ktr_wine_env "$copy"
ktr_server_start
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
