#!/bin/sh
# wine-prefix.sh start|stop PREFIX
# start: creates the prefix when it is missing, starts a persistent server
# with its output on /dev/null and warms it up (the first command launches
# Wine's services, which would otherwise hold a captured stdout open).
# stop: ends the prefix's server.
set -u
action=$1
export WINEPREFIX=$2 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
case "$action" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      rm -rf "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1
    fi
    # Drive Q: is an empty folder of the prefix, for installations at a
    # drive root. The link is relative, so that copies of the prefix get
    # their own.
    mkdir -p "$WINEPREFIX/drive_q"
    [ -e "$WINEPREFIX/dosdevices/q:" ] || ln -s ../drive_q "$WINEPREFIX/dosdevices/q:"
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    ;;
esac
exit 0
