#!/bin/sh
# wine-iscc.sh BASE ISCC.exe [ISCC arguments...]
# Runs Inno Setup's compiler, a Windows program, for the build: in a
# hard-linked copy of the base prefix BASE with a server of its own, removed
# afterwards, so that the build writes nothing into the base. BASE is made
# first when it is not a prefix yet (the tests' base, which their first test
# would otherwise make). Arguments that name files are Windows paths
# (Z:\...). Exits with the compiler's code, or 2 when no prefix could be had.
set -u
here=$(dirname "$0")
. "$here/wine-env.sh"
[ $# -ge 2 ] || { echo "usage: $0 BASE ISCC.exe [ISCC arguments...]" >&2; exit 2; }
base=$(realpath -m "$1")
iscc=$2
shift 2
if ! ktr_is_prefix "$base"; then
  echo "Making the Wine prefix $base for Inno Setup's compiler (about 15 s and 1.3 GB; the tests use it too)..."
  "$here/wine-prefix.sh" base "$base" || exit 2
fi
copy=$(ktr_copy_prefix "$base") || exit 2
trap 'ktr_server_stop; rm -rf "$copy"; exit 2' HUP INT TERM
ktr_wine_env "$copy"
ktr_server_start
wine "$iscc" "$@" </dev/null
rc=$?
ktr_server_stop
trap - HUP INT TERM
ktr_remove_copy "$copy" || [ $rc -ne 0 ] || rc=2
exit $rc
