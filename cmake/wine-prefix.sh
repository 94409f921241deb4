#!/bin/sh
# wine-prefix.sh start|stop|base|check PREFIX
#   start: makes the prefix when PREFIX is missing or an empty folder, then
#          starts its persistent server (output on /dev/null) and warms it up.
#          A folder that holds anything but a Wine prefix is refused, and
#          nothing is deleted that these scripts did not make.
#   stop:  ends the prefix's server.
#   base:  makes the prefix as start does, but leaves no server running in
#          it: the tests' base, which every test copies and nothing runs in.
#          Records what it holds in PREFIX.manifest.
#   check: fails, naming what changed, when the base no longer holds what
#          base recorded.
# PREFIX may be relative. Making a prefix takes about 15 s and 1.3 GB.
set -u
here=$(dirname "$0")
. "$here/wine-env.sh"
usage="usage: $0 start|stop|base|check PREFIX"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
action=$1
ktr_wine_env "$2"

# A folder these scripts began a prefix in carries this mark until the
# prefix is whole; only such a folder is ever emptied.
mark="$WINEPREFIX/.ktr-prefix-in-progress"

make_prefix() {
  mkdir -p "$WINEPREFIX" || exit 1
  : > "$mark"
  log="$WINEPREFIX/wineboot.log"
  wineboot -i </dev/null >"$log" 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  if ! ktr_is_prefix "$WINEPREFIX"; then
    echo "Wine could not make a prefix in $WINEPREFIX; what it said:" >&2
    cat "$log" >&2
    exit 1
  fi
  rm -f "$mark" "$log"
}

# Makes the prefix unless it is one already, refusing anything else.
ensure_prefix() {
  if ktr_is_prefix "$WINEPREFIX" && [ ! -e "$mark" ]; then
    :
  elif [ -e "$mark" ]; then
    # An earlier start of ours stopped half-way: what is there is ours.
    find "$WINEPREFIX" -mindepth 1 -delete
    make_prefix
  elif [ -d "$WINEPREFIX" ] && [ -n "$(ls -A "$WINEPREFIX")" ]; then
    echo "$WINEPREFIX holds files and is not a Wine prefix: refusing to use it (nothing was changed)." >&2
    exit 2
  elif [ -e "$WINEPREFIX" ] && [ ! -d "$WINEPREFIX" ]; then
    echo "$WINEPREFIX is not a folder: refusing to use it." >&2
    exit 2
  else
    make_prefix
  fi
  # Drive Q: is an empty folder of the prefix, for installations at a
  # drive root. The link is relative, so that copies of the prefix get
  # their own.
  mkdir -p "$WINEPREFIX/drive_q"
  [ -e "$WINEPREFIX/dosdevices/q:" ] || ln -s ../drive_q "$WINEPREFIX/dosdevices/q:"
}

manifest="$WINEPREFIX.manifest"
case "$action" in
  start)
    ensure_prefix
    ktr_server_start
    ;;
  stop)
    ktr_is_prefix "$WINEPREFIX" && ktr_server_stop
    ;;
  base)
    ensure_prefix
    # A server of the base (one started by hand) would write its registry
    # files while tests copy them: it is stopped, which also saves them.
    ktr_server_stop
    ktr_prefix_manifest "$WINEPREFIX" > "$manifest" || exit 1
    ;;
  check)
    [ -f "$manifest" ] || { echo "TEST BENCH FAILURE: $manifest is missing: nothing recorded the base" >&2; exit 1; }
    changes=$(ktr_prefix_manifest "$WINEPREFIX" | diff "$manifest" - | grep '^[<>]')
    if [ -n "$changes" ]; then
      echo "TEST BENCH FAILURE: the base prefix $WINEPREFIX changed while the tests ran" >&2
      echo "(< as recorded, > as found: type, inode, size, mode, time, path):" >&2
      printf '%s\n' "$changes" | head -40 >&2
      exit 1
    fi
    echo "the base prefix is as recorded: $(wc -l < "$manifest") entries"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
exit 0
