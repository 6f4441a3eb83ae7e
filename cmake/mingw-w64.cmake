# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads variant).
# The static libraries come from scripts/windows/build-deps.sh, which fills EW_WIN_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${EW_MINGW_TRIPLE}-windres)

if(NOT EW_WIN_DEPS)
  if(DEFINED ENV{EW_WIN_DEPS})
    set(EW_WIN_DEPS $ENV{EW_WIN_DEPS})
  else()
    set(EW_WIN_DEPS /opt/edgewarden/win-deps)
  endif()
endif()
# try_compile projects read this file again and need the same value.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EW_WIN_DEPS)

# Only Windows headers and libraries: the host's /usr/include must never leak in.
set(CMAKE_FIND_ROOT_PATH ${EW_WIN_DEPS} /usr/${EW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first, so a lookup never settles for a DLL import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# ctest and test discovery run the programs through wine.
find_program(EW_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(EW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EW_WINE})
endif()
