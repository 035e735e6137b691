# Cross-build for 64-bit Windows: the row of platforms.txt whose triple is
# this file's name.
get_filename_component(platform_triple ${CMAKE_CURRENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
