# Cross-build for 32-bit Windows (the release executable), run by 32-bit Wine.
set(mingw_triple i686-w64-mingw32)
set(mingw_wine wine)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
