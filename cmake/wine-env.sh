# Sourced by every script of the project that starts Wine: the environment
# a prefix's commands run in, and the few steps on a prefix that several
# scripts take. POSIX sh.
#
#   ktr_wine_env PREFIX      exports WINEPREFIX (made absolute) and the rest
#   ktr_is_prefix DIR        true when DIR holds a Wine prefix
#   ktr_server_start         persistent server for $WINEPREFIX, warmed up
#   ktr_server_stop          ends it
#   ktr_copy_prefix BASE     a hard-linked copy of BASE beside it; prints its path

# Wine's menu builder turns every shortcut saved in a prefix into desktop
# entries below XDG_DATA_HOME and XDG_CONFIG_HOME, by default in the user's
# home; pointing both into the prefix keeps them there and removes them with
# it. DISPLAY is unset so that nothing opens a window.
ktr_wine_env() {
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
  export XDG_CACHE_HOME="$WINEPREFIX/xdg/cache"
  unset DISPLAY
}

ktr_is_prefix() {
  [ -f "$1/system.reg" ] && [ -f "$1/user.reg" ] && [ -d "$1/drive_c" ]
}

# The first command after the server starts launches Wine's services, which
# inherit its standard handles and keep a captured output open for good: the
# server and that first command run with theirs on /dev/null.
ktr_server_start() {
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

ktr_server_stop() {
  wineserver -k </dev/null >/dev/null 2>&1
  return 0
}

# Wine's server writes a registry file in place when it has more than one
# link, which would write the copy's registry into the base: the copy gets
# registry files of its own, and a menu-builder folder of its own for the
# same reason.
ktr_copy_prefix() {
  copy=$(mktemp -d "$1-copy.XXXXXX") || return 1
  rmdir "$copy"
  cp -al "$1" "$copy" || return 1
  for hive in "$copy"/*.reg; do cp --remove-destination "$1/${hive##*/}" "$hive"; done
  rm -rf "$copy/xdg"
  printf '%s\n' "$copy"
}
