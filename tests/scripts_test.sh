#!/bin/sh
# The scripts with a user's folders and mistakes: a folder that holds files
# and is not a Wine prefix is refused and left as it was (whatever the path
# is written like), and wrong options are errors that say so, before
# anything is built or changed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktr-scripts.XXXXXX")
status=0
check() {  # check NAME EXPECTED-EXIT PATTERN -- COMMAND...
  name=$1 expected=$2 pattern=$3
  shift 4
  output=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ $rc -ne "$expected" ] || ! printf '%s\n' "$output" | grep -q -- "$pattern"; then
    echo "FAILED $name: exit $rc (expected $expected), output:"
    printf '%s\n' "$output" | sed 's/^/  /'
    status=1
  else
    echo "ok $name"
  fi
}

mkdir -p "$scratch/notes"
echo "my notes" > "$scratch/notes/notes.txt"
cd "$scratch"
check "prefix helper refuses a folder with files" 2 "$scratch/notes holds files and is not a Wine prefix" -- \
  "$top/cmake/wine-prefix.sh" start notes
check "demo refuses a folder with files" 2 "notes holds files and is not a Wine prefix" -- \
  "$top/scripts/demo" --prefix notes
check "demo refuses the clone itself" 2 "holds files and is not a Wine prefix" -- "$top/scripts/demo" --prefix "$top"
[ "$(cat "$scratch/notes/notes.txt")" = "my notes" ] || { echo "FAILED: notes.txt was changed"; status=1; }
check "unknown option prints the usage" 2 "usage: scripts/demo" -- "$top/scripts/demo" --frobnicate
check "an option without its value" 2 "option --prefix needs a value" -- "$top/scripts/demo" --prefix
check "help is the usage alone" 0 "^usage: scripts/demo" -- "$top/scripts/demo" --help
if "$top/scripts/demo" --help | grep -q 'set -\|cd "\$(dirname'; then echo "FAILED: --help prints shell code"; status=1; fi
check "json to a path that cannot be written" 2 "cannot write" -- "$top/scripts/demo" --json "$scratch/missing/folder/r.json"
check "page to a path that cannot be written" 2 "html: cannot write" -- "$top/scripts/demo" --html "$scratch/missing/folder/r.html"
check "installer takes msi, nsis or inno" 2 "takes msi, nsis or inno" -- "$top/scripts/demo" --installer wix
check "bench refuses what is not a count" 2 "usage: scripts/bench" -- "$top/scripts/bench" many
check "bench refuses fewer than five pairs" 2 "at least 5" -- "$top/scripts/bench" 3
check "properties refuses a scale that is not a count" 2 "usage: scripts/properties" -- \
  "$top/scripts/properties" --scale many
check "release takes no arguments" 2 "usage: scripts/release" -- "$top/scripts/release" --frobnicate
check "release help is the usage" 0 "KRMX_SIGN_CERT" -- "$top/scripts/release" --help
rm -rf "$scratch"
exit $status
