# What the mingw-w64 toolchain files share; each sets mingw_triple,
# CMAKE_SYSTEM_PROCESSOR and the name of its Wine loader, then includes this.
# Debian's mingw-w64 with the win32 thread model needs no winpthread DLL.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows executable through Wine, as it runs native ones.
# Debian's loader by default; -D SETUP_TEST_WINE=... names another.
set(SETUP_TEST_WINE /usr/lib/wine/${mingw_wine} CACHE FILEPATH
  "Wine loader that runs this build's executables")
set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_TEST_WINE})
# 64-bit Wine, fast here, runs the Windows Installer tests of either build.
set(SETUP_TEST_WINE64 /usr/lib/wine/wine64 CACHE FILEPATH
  "64-bit Wine loader, which runs the installer tests")
