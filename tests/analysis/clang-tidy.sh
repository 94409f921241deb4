#!/bin/sh
# clang-tidy on every source of the library and both programs, with the
# checks of .clang-tidy (each left out says why there) and the compile
# commands of the clang build, which compiles them for the same target with
# the same headers. Prints each finding; exits 1 when there is one, 2 when
# the analysis cannot run.
#   clang-tidy.sh BUILD     (the clang build's folder: cmake --preset clang)
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: clang-tidy.sh BUILD}
command -v clang-tidy >/dev/null 2>&1 || { echo "clang-tidy is not installed (scripts/setup --tests installs it)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || {
  echo "no compile_commands.json in $build (the clang preset makes it)" >&2
  exit 2
}
cd "$top" || exit 2
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
out=$(mktemp "${TMPDIR:-/tmp}/ktr-clang-tidy.XXXXXX") || exit 2
sources=$(ls installsupport/*.cpp configure/*.cpp unconfigure/*.cpp)
# One clang-tidy per source, side by side; its summary lines ("N warnings
# generated", the suppressed ones of system headers) say nothing here.
printf '%s\n' "$sources" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --use-color=false >"$out" 2>&1
status=$?
grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
  -e '^Use -header-filter=' "$out"
files=$(printf '%s\n' "$sources" | wc -l)
rm -f "$out"
if [ $status -ne 0 ]; then
  echo "clang-tidy: findings above (checks in .clang-tidy)"
  exit 1
fi
echo "clang-tidy: no findings in $files sources of installsupport/, configure/ and unconfigure/"
