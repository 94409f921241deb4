#!/bin/sh
# The second compiler's build: configures and builds the clang preset
# (build-clang: the library, both programs, the stand-ins, the tests, the
# demo and the benchmark, warnings as errors), for the suite's clang tests
# and clang-tidy, which use it. The build's output goes to
# build-clang/clang-build.log and is shown when the build fails.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v clang++ >/dev/null 2>&1 || { echo "clang is not installed (scripts/setup --tests installs it)" >&2; exit 2; }
cd "$top" || exit 2
mkdir -p build-clang
log=build-clang/clang-build.log
if { cmake --preset clang && cmake --build --preset clang; } >"$log" 2>&1; then
  echo "the clang build is up to date ($log)"
  exit 0
fi
# The linker's notes on type-name strings of equal text and another padding
# (clang's beside GCC's, in the test programs) are left out of what is shown.
grep -v "duplicate section \`.rdata\$_ZTS" "$log" | tail -80
echo "the clang build failed (the whole output: $log)"
exit 1
