#!/bin/sh
# wine-in.sh PREFIX PROGRAM [ARGUMENTS...]
# Runs one Windows program in a prefix the scripts made (a kept demo prefix,
# the tests' build/wine-prefix) and stops the prefix's server afterwards:
#   cmake/wine-in.sh build-release/demo-prefix.AbC123 reg query 'HKCR\.krdoc' /reg:64
# Its output can be piped or captured: Wine's services, which the first
# command of a server starts, get /dev/null instead of it.
set -u
here=$(dirname "$0")
. "$here/wine-env.sh"
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...]" >&2; exit 2; }
ktr_wine_env "$1"
shift
ktr_is_prefix "$WINEPREFIX" || { echo "$WINEPREFIX is not a Wine prefix" >&2; exit 2; }
ktr_server_start
wine "$@"
rc=$?
ktr_server_stop
exit $rc
