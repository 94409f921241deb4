#!/bin/sh
# cppcheck on the library and both programs: errors (undefined behaviour,
# reads past a buffer, leaks, dangling pointers) and the warning, performance
# and portability classes, for 32-bit Windows with Unicode and its Win32
# library knowledge, as the programs are built. A finding is printed and
# exits 1; 2 when the analysis cannot run.
#   cppcheck.sh
# The style class is left out: it is opinion here (a raw loop where
# std::any_of would do; LocalAlloc, which the security descriptors need for
# the LocalFree the design names; the outcome type's one-argument
# constructor, which every "return {outcome}" relies on). A suppression
# stands inline, "// cppcheck-suppress <id>", with its reason beside it.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v cppcheck >/dev/null 2>&1 || { echo "cppcheck is not installed (scripts/setup --tests installs it)" >&2; exit 2; }
cd "$top" || exit 2
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# The definitions the build gives every source (the top CMakeLists.txt).
cppcheck --enable=warning,performance,portability --std=c++17 --language=c++ --platform=win32W --library=windows \
  -D_WIN32 -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 \
  -I installsupport -I configure -I unconfigure --inline-suppr --error-exitcode=1 --quiet -j "$jobs" \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
  installsupport configure unconfigure
status=$?
case $status in
  0) echo "cppcheck: no findings in installsupport/, configure/ and unconfigure/" ;;
  1) echo "cppcheck: findings above"; exit 1 ;;
  *) echo "cppcheck could not run (status $status)" >&2; exit 2 ;;
esac
