#!/bin/sh
# The clang build's compiler launcher: runs the compile, then renames, in
# the object it made, each function that the object defines and that GCC's
# C++ library (libstdc++.a, the archive named first) defines too.
#   clang-mingw-objects.sh LIBSTDCXX COMPILER ARGUMENTS...
#
# Why: on 32-bit MinGW, clang passes no argument for a parameter of an empty
# class (an iterator tag, std::true_type) where GCC passes four bytes, so a
# function that both compilers emit (std::basic_string's _M_construct, say,
# which clang instantiates in every object that copies a string and the
# library instantiates for its own members) differs in how many bytes it
# pops from the stack. The linker keeps one copy for both, and the other
# compiler's callers then crash at the first string copy (llvm-project
# issue 58255). Renamed, clang's objects call clang's copies and the
# library calls its own. Nothing else in the object changes.
set -u
library=$1
shift
"$@" || exit $?
object=
previous=
for argument in "$@"; do
  [ "$previous" = "-o" ] && object=$argument
  previous=$argument
done
[ -n "$object" ] && [ -f "$object" ] || exit 0

# The library's functions, listed once per build tree (the compiles run in
# its top folder); made under a name of its own and moved into place, so
# that compiles running side by side never read half a list.
functions=./libstdcxx-functions.txt
if [ ! -s "$functions" ]; then
  partial=$(mktemp ./libstdcxx-functions.XXXXXX) || exit 1
  i686-w64-mingw32-nm -g --defined-only "$library" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u > "$partial"
  mv -f "$partial" "$functions"
fi
renames=$(mktemp "$object.renames.XXXXXX") || exit 1
i686-w64-mingw32-nm --defined-only "$object" | awk '$2 == "T" { print $3 }' | sort -u |
  comm -12 "$functions" - | awk '{ print $1 " " $1 "$clang" }' > "$renames"
status=0
if [ -s "$renames" ]; then
  i686-w64-mingw32-objcopy --redefine-syms="$renames" "$object" || status=$?
fi
rm -f "$renames"
exit $status
