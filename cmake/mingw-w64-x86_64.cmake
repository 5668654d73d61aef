# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers (the posix thread model, which
# std::thread and std::mutex need). Libraries come only from the folder that
# scripts/build-windows-deps fills; programs built here run under Wine.
#
#   -DORVANTA_WINDOWS_DEPS=<folder>   (default: the deps script's cache, $ORVANTA_WINDOWS_DEPS_CACHE/prefix
#                                     when that variable is set)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

if(NOT ORVANTA_WINDOWS_DEPS)
  if(DEFINED ENV{ORVANTA_WINDOWS_DEPS_CACHE})
    set(ORVANTA_WINDOWS_DEPS $ENV{ORVANTA_WINDOWS_DEPS_CACHE}/prefix)
  else()
    set(ORVANTA_WINDOWS_DEPS /var/cache/orvanta-windows-deps/prefix)
  endif()
endif()
set(ORVANTA_WINDOWS_DEPS "${ORVANTA_WINDOWS_DEPS}" CACHE PATH "MinGW builds of the libraries the agent links")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANTA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${ORVANTA_WINDOWS_DEPS} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the .pc files of the cache only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVANTA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Everything is linked statically: one executable to copy, nothing to find at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test executables (and test discovery) run under Wine, in a Wine prefix of the build folder's
# own, in the time zone of the agent's users (the Windows C runtime reads TZ itself; an Olson
# name would give UTC), without debug chatter or offers to install Mono and Gecko.
find_program(ORVANTA_WINE NAMES wine)
if(ORVANTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine TZ=BRT3 WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=" ${ORVANTA_WINE})
endif()
