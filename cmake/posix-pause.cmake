# POSIX sh has no "pause": src/posix_pause.sh stands in for it, embedded
# into the program as a C string at build time (cmake/embed-script.cmake).
#
# Takes: the setup-test target. Gives posix_pause_tools, the tools that
# the script runs (cmake/pause-tools.cmake): the build fails where the
# script's code and that list differ.
include(${CMAKE_CURRENT_LIST_DIR}/pause-tools.cmake)
set(pause_header ${PROJECT_BINARY_DIR}/generated/posix_pause.h)
add_custom_command(OUTPUT ${pause_header}
  COMMAND ${CMAKE_COMMAND} -D SCRIPT=${PROJECT_SOURCE_DIR}/src/posix_pause.sh
    -D HEADER=${pause_header} -D NAME=POSIX_PAUSE_COMMAND
    -D "TOOLS=${posix_pause_tools}"
    -P ${PROJECT_SOURCE_DIR}/cmake/embed-script.cmake
  DEPENDS src/posix_pause.sh cmake/embed-script.cmake cmake/pause-tools.cmake
  COMMENT "Embedding the pause script" VERBATIM)
target_sources(setup-test PRIVATE ${pause_header})
target_include_directories(setup-test PRIVATE ${PROJECT_BINARY_DIR}/generated)
