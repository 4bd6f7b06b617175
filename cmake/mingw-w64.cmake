# Cross build for Windows x86-64 with Debian's mingw-w64 (the POSIX-threads
# variant of GCC, for std::thread), tested under Wine.
#
#   cmake -S . -B build/win64 --toolchain cmake/mingw-w64.cmake \
#         -DORVALIS_WIN32_DEPS=<prefix of the cross-built dependencies>
#
# The dependencies (ICU, libcurl, Brotli, GoogleTest) are cross-built into
# that prefix by cmake/win32-deps/; scripts/test-windows.sh does it all.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVALIS_WIN32_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${ORVALIS_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the cross-built prefix only, never for the host.
if(ORVALIS_WIN32_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVALIS_WIN32_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Targets Windows 10; every program carries its C and C++ runtimes, so that
# it runs from any folder without DLLs beside it.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12's libstdc++.a defines std::type_info::operator== out of line, while
# C++23 code gets it inline as well: both copies are the same function, and
# the linker is told so (GCC 13's library no longer clashes). The Linux
# build of the same sources still reports any duplicate of our own.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(gcc_version VERSION_LESS 13)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--allow-multiple-definition")
endif()

# Windows programs of the build (the page embedder, the tests) run under
# Wine, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
