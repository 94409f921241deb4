# Sourced by the scripts a person runs and stops (scripts/demo, scripts/test,
# scripts/release): their long children (apt-get and npm, CMake with Ninja
# and the compilers, wineboot, the ctest run, a Wine program, osslsigncode
# and zip) each run in a process group of
# their own. A TERM from kill, an INT from Ctrl-C or a HUP then ends that
# whole group before the script goes on to its own cleanup, even a child that
# ignores SIGINT (wineboot does) and one that is not in the terminal's
# foreground group: the group gets TERM, up to 5 s to end, then KILL. Bash.
#
#   ktr_run [--log FILE] COMMAND...
#                            runs COMMAND in a group of its own, without input
#                            (its output appended to FILE), and returns its
#                            exit code
#   ktr_await PID            the same for a child the script started itself
#                            with job control on (set -m), for what ktr_run
#                            cannot start: returns the child's exit code
#   ktr_on_signal HANDLER    on TERM, INT or HUP: ends the running group, then
#                            calls HANDLER with 143, 130 or 129

ktr_child=

ktr_group_alive() {  # ktr_group_alive PGID: a process of that group still runs (zombies aside)
  ps -eo pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

ktr_end_child() {
  [ -n "$ktr_child" ] || return 0
  kill -TERM -- "-$ktr_child" 2>/dev/null || true
  local tries
  for tries in {1..50}; do
    ktr_group_alive "$ktr_child" || break
    sleep 0.1
  done
  kill -KILL -- "-$ktr_child" 2>/dev/null || true
  wait "$ktr_child" 2>/dev/null || true
  ktr_child=
}

# With job control on, a background job gets a process group of its own and
# keeps SIGINT as it is (a script's background jobs would otherwise ignore
# it). wait returns as soon as a trapped signal arrives, so the handler runs
# at once, not when the child ends. The log is the child's alone: a message
# of the signal's handler still reaches the script's own standard error.
ktr_run() {
  local log=/dev/stdout
  if [ "$1" = --log ]; then
    log=$2
    shift 2
  fi
  set -m
  if [ "$log" = /dev/stdout ]; then
    "$@" </dev/null &
  else
    "$@" </dev/null >>"$log" 2>&1 &
  fi
  ktr_child=$!
  set +m
  ktr_await "$ktr_child"
}

ktr_await() {
  ktr_child=$1
  local rc=0
  wait "$ktr_child" || rc=$?
  ktr_child=
  return "$rc"
}

ktr_on_signal() {
  trap "ktr_signalled $1 143" TERM
  trap "ktr_signalled $1 130" INT
  trap "ktr_signalled $1 129" HUP
}

ktr_signalled() {  # ktr_signalled HANDLER CODE
  trap '' TERM INT HUP
  ktr_end_child
  "$1" "$2"
}
