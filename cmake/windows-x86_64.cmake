# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the -posix
# variant, whose libstdc++ has std::thread). The libraries come from the
# prefix scripts/build-windows fills: TALVOR_WIN64_PREFIX, or the same name in
# the environment. Executables are linked statically, so they import only
# Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVOR_MINGW}-windres)
set(CMAKE_AR ${TALVOR_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TALVOR_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT TALVOR_WIN64_PREFIX AND DEFINED ENV{TALVOR_WIN64_PREFIX})
  set(TALVOR_WIN64_PREFIX $ENV{TALVOR_WIN64_PREFIX})
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVOR_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVOR_MINGW} ${TALVOR_WIN64_PREFIX})
set(CMAKE_PREFIX_PATH ${TALVOR_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the Windows libraries, never the build machine's.
if(TALVOR_WIN64_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TALVOR_WIN64_PREFIX}/lib/pkgconfig:${TALVOR_WIN64_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools run under wine on the build machine.
find_program(TALVOR_WINE wine)
if(TALVOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVOR_WINE})
endif()
