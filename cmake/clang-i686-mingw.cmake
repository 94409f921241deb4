# The second compiler: Debian's clang cross-compiling for 32-bit Windows with
# the same MinGW-w64 headers, C++ library and linker as the GCC build
# (cmake/mingw-i686.cmake); tests run under Wine the same way. The C++
# headers and the static runtime are GCC's cross toolchain's, so both builds
# run on one runtime and differ only in the compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KTR_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${KTR_TARGET})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${KTR_TARGET})
set(CMAKE_RC_COMPILER ${KTR_TARGET}-windres)

# The posix-thread flavour of the cross GCC, the one the GCC build uses
# (g++-posix); its newest version when there are several.
file(GLOB KTR_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${KTR_TARGET}/*-posix)
list(SORT KTR_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET KTR_GCC_DIRS 0 KTR_GCC_DIR)
if(NOT EXISTS ${KTR_GCC_DIR}/include/c++)
  message(FATAL_ERROR "No ${KTR_TARGET} GCC with posix threads below /usr/lib/gcc (scripts/setup installs g++-mingw-w64-i686-posix)")
endif()
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KTR_GCC_DIR}/include/c++ -isystem ${KTR_GCC_DIR}/include/c++/${KTR_TARGET}")
# This libstdc++ and libgcc_eh need the posix thread library, which g++-posix
# links inside its group of runtime libraries; clang's MinGW driver puts it
# there for -pthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${KTR_GCC_DIR} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${KTR_GCC_DIR} -pthread")

# Every object goes through the launcher, which keeps clang's copies of the
# C++ library's functions apart from the library's own (see the script).
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/clang-mingw-objects.sh ${KTR_GCC_DIR}/libstdc++.a)

set(CMAKE_FIND_ROOT_PATH /usr/${KTR_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
