# Cross-build for Linux on 64-bit little-endian POWER: the row of
# platforms.txt whose triple is this file's name.
get_filename_component(platform_triple ${CMAKE_CURRENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
