# Sourced by every script of the project that starts Wine: the environment
# a prefix's commands run in, and the few steps on a prefix that several
# scripts take. POSIX sh.
#
#   ktr_wine_env PREFIX      exports WINEPREFIX (made absolute) and the rest
#   ktr_is_prefix DIR        true when DIR holds a Wine prefix
#   ktr_server_start         persistent server for $WINEPREFIX, warmed up
#   ktr_server_stop          ends it
#   ktr_window_driver NAME   the prefix's window driver, its server started again
#   ktr_copy_prefix BASE     a hard-linked copy of BASE beside it; prints its path
#   ktr_remove_copy COPY     removes a copy; fails when the copy wrote into BASE
#   ktr_prefix_copies BASE   the copies that stand beside BASE, one a line
#   ktr_end_copies BASE BEFORE
#                            stops the server of every copy of BASE that is not in
#                            BEFORE (what ktr_prefix_copies printed) and removes it
#   ktr_prefix_manifest DIR  one line per entry of a prefix, to tell a change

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

# A program that must create windows without a display (Inno Setup's setups
# create their wizard window even when silent) needs a window driver that
# draws nothing: the prefix's HKCU\Software\Wine\Drivers value Graphics
# ("null"). The desktop process reads it when it starts, so the running
# server is stopped and started again. Only ever for a prefix copy or a
# prefix of the caller's own.
ktr_window_driver() {
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f </dev/null >/dev/null 2>&1 || return 1
  ktr_server_stop
  ktr_server_start
}

# Wine's server writes a registry file in place when it has more than one
# link, which would write the copy's registry into the base: the copy gets
# registry files of its own, and a menu-builder folder of its own for the
# same reason. The copy is made into a folder that mktemp made, so two copies
# never race for a name. A copy that fails is the test bench's failure, not
# the test's: it says so, with what cp could not copy, and leaves nothing.
ktr_copy_prefix() {
  ktr_copy=$(mktemp -d "$1-copy.XXXXXX") || {
    echo "TEST BENCH FAILURE: no folder for a copy of the Wine prefix $1" >&2
    return 1
  }
  if ! ktr_why=$(ktr_copy_into "$1" "$ktr_copy" 2>&1); then
    echo "TEST BENCH FAILURE (not a result of the test): the Wine prefix $1 could not be copied to $ktr_copy:" >&2
    printf '%s\n' "$ktr_why" >&2
    rm -rf "$ktr_copy"
    return 1
  fi
  printf '%s\n' "$ktr_copy"
}

# The copy's list of the files it shares with the base, by inode, size and
# modification time, tells a shared file that was written afterwards (see
# ktr_remove_copy), whatever the file system's clock.
ktr_copy_into() {
  cp -al "$1/." "$2" || return 1
  for ktr_hive in "$1"/*.reg; do
    cp --remove-destination "$ktr_hive" "$2/${ktr_hive##*/}" || return 1
  done
  rm -rf "$2/xdg" && ktr_shared_files "$2" > "$2/.ktr-shared-files"
}

ktr_shared_files() {
  (cd "$1" && find . -type f -links +1 -printf '%i %s %T@ %P\n' | LC_ALL=C sort)
}

# A file still linked to the base that changed since the copy was made was
# written in place, into the base and every other copy of it: that breaks
# the isolation every test counts on, so it fails the test that ran in the
# copy (or beside it), naming the files. Wine and the tests replace files
# (a new file under the old name) rather than rewrite them; one that does
# not gets a file of its own in ktr_copy_into, as the registry files do.
ktr_remove_copy() {
  ktr_written=$(ktr_shared_files "$1" | LC_ALL=C comm -13 "$1/.ktr-shared-files" - | cut -d' ' -f4- | head -20)
  rm -rf "$1"
  [ -z "$ktr_written" ] && return 0
  echo "TEST BENCH FAILURE: files shared with the base prefix were written in place from its copy $1:" >&2
  printf '%s\n' "$ktr_written" >&2
  return 1
}

# A script that was stopped (Ctrl-C, kill) while a build or a test ran in
# copies of a base takes back the copies that appeared since it started,
# with what stands beside them under the copy's name (a test's report):
# the test or compiler whose copy it was has been ended, and the copy's
# server (started in a session of its own) would otherwise run on.
ktr_prefix_copies() {
  for ktr_candidate in "$1"-copy.*; do
    [ -d "$ktr_candidate" ] && printf '%s\n' "$ktr_candidate"
  done
  return 0
}

ktr_end_copies() {
  ktr_prefix_copies "$1" | while IFS= read -r ktr_candidate; do
    printf '%s\n' "$2" | grep -qxF -- "$ktr_candidate" && continue
    (ktr_wine_env "$ktr_candidate" && ktr_server_stop)
    rm -rf "$ktr_candidate" "$ktr_candidate".*
  done
  return 0
}

# Type, inode, size, mode, modification time and path of every entry: any
# write, replacement, addition or removal changes a line.
ktr_prefix_manifest() {
  (cd "$1" && find . -printf '%y %i %s %m %T@ %p\n' | LC_ALL=C sort -k6)
}
