# Builds the executable again from a copy of the source tree at another path,
# into another build folder, and fails unless the two are bit-identical.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D EXECUTABLE=... -D GENERATOR=...
#         -D BUILD_TYPE=... [-D TOOLCHAIN_FILE=...] -P reproducible.cmake
set(copy ${WORK_DIR}/copy-of-the-source)
set(copy_build ${WORK_DIR}/another-build-folder)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/ DESTINATION ${copy} PATTERN .git EXCLUDE PATTERN build EXCLUDE)

set(toolchain)
if(TOOLCHAIN_FILE)
  file(RELATIVE_PATH toolchain_in_source ${SOURCE_DIR} ${TOOLCHAIN_FILE})
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${copy}/${toolchain_in_source})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${copy_build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBUILD_TESTING=OFF ${toolchain}
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${copy_build} --target setup-test
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

get_filename_component(name ${EXECUTABLE} NAME)
file(SHA256 ${EXECUTABLE} here)
file(SHA256 ${copy_build}/${name} elsewhere)
message("${here}  ${EXECUTABLE}\n${elsewhere}  ${copy_build}/${name}")
if(NOT here STREQUAL elsewhere)
  message(FATAL_ERROR "the two builds differ")
endif()
