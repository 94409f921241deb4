#!/bin/sh
# Runs a Windows program under Wine in the test prefix named by
# KTR_WINE_PREFIX. With KTR_FRESH_PREFIX=1 the program gets a hard-linked
# copy of that prefix with a server of its own, removed afterwards, so that
# what it registers cannot leak into other tests.
set -u
. "$(dirname "$0")/wine-env.sh"
base=$(realpath -m "${KTR_WINE_PREFIX:?KTR_WINE_PREFIX names the test prefix}")
ktr_is_prefix "$base" || { echo "$base is not a Wine prefix (the wine_prefix_start test makes it)" >&2; exit 2; }

if [ "${KTR_FRESH_PREFIX:-0}" = 1 ]; then
  copy=$(ktr_copy_prefix "$base") || exit 2
  ktr_wine_env "$copy"
  ktr_server_start
  wine "$@"
  rc=$?
  ktr_server_stop
  rm -rf "$copy"
  exit $rc
fi

ktr_wine_env "$base"
exec wine "$@"
