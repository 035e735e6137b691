# Cross-build for 64-bit Windows, run by 64-bit Wine at native speed.
set(mingw_triple x86_64-w64-mingw32)
set(mingw_wine wine64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
