# What the mingw-w64 toolchain files share; each sets platform_triple and
# includes this, which takes CMAKE_SYSTEM_PROCESSOR and the name of the Wine
# loader from its row of platforms.txt.
# Debian's mingw-w64 with the win32 thread model needs no winpthread DLL.
include(${CMAKE_CURRENT_LIST_DIR}/../platforms.cmake)
platform_row(mingw triple "${platform_triple}")
if(NOT mingw_FOUND OR NOT mingw_system STREQUAL Windows)
  message(FATAL_ERROR "platforms.txt has no Windows target ${platform_triple}")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingw_processor})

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
set(SETUP_TEST_WINE /usr/lib/wine/${mingw_emulator} CACHE FILEPATH
  "Wine loader that runs this build's executables")
set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_TEST_WINE})
# 64-bit Wine, fast here, runs the Windows Installer tests of either build.
set(SETUP_TEST_WINE64 /usr/lib/wine/wine64 CACHE FILEPATH
  "64-bit Wine loader, which runs the installer tests")
