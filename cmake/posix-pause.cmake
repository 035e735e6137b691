# POSIX sh has no "pause": src/posix_pause.sh stands in for it, embedded
# into the program as a C string at build time (cmake/embed-script.cmake).
#
# Takes: the setup-test target.
set(pause_header ${PROJECT_BINARY_DIR}/generated/posix_pause.h)
add_custom_command(OUTPUT ${pause_header}
  COMMAND ${CMAKE_COMMAND} -D SCRIPT=${PROJECT_SOURCE_DIR}/src/posix_pause.sh
    -D HEADER=${pause_header} -D NAME=POSIX_PAUSE_COMMAND
    -P ${PROJECT_SOURCE_DIR}/cmake/embed-script.cmake
  DEPENDS src/posix_pause.sh cmake/embed-script.cmake
  COMMENT "Embedding the pause script")
target_sources(setup-test PRIVATE ${pause_header})
target_include_directories(setup-test PRIVATE ${PROJECT_BINARY_DIR}/generated)
