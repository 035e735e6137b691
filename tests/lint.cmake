# The one lint entry: shellcheck on every shell script, clang-format (the
# project's .clang-format) on the C and C++ sources, codespell on code and
# docs, mandoc and groff on the manual page, cmake/check-version.cmake
# (CHANGELOG and README name project()'s version),
# cmake/docs.cmake (the documents' generated regions are fresh),
# cmake/check-shells.cmake (the presets and install-deps.sh take the shells
# that the tests run), cmake/check-install-deps.cmake (HACKING names what
# install-deps.sh changes on the machine), cmake/check-platforms.cmake (the
# presets and dpkg-architecture agree with platforms.txt), cmake/presets.cmake
# (the targets' presets are written from platforms.txt) and
# cmake/check-presets.cmake (doc/platforms.md's platforms are the presets
# that test).
# Fails when any of them finds something, after running them all.
#   cmake -D SOURCE_DIR=... -D SHELLCHECK=... -D CLANG_FORMAT=... -D CODESPELL=...
#         -D MANDOC=... -D GROFF=... -D MANUAL_PAGE=build/doc/setup-test.1 -P lint.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB shell_scripts ${SOURCE_DIR}/scripts/*.sh ${SOURCE_DIR}/bench/*.sh
  ${SOURCE_DIR}/tests/*.sh ${SOURCE_DIR}/tests/reprotest/sudo)
list(APPEND shell_scripts ${SOURCE_DIR}/.ci/run)
file(GLOB sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/bench/*.c)

set(failed)
function(check)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    get_filename_component(tool ${ARGV0} NAME)
    set(failed ${failed} ${tool} PARENT_SCOPE)
  endif()
endfunction()

check(${SHELLCHECK} --shell=sh ${SOURCE_DIR}/src/posix_pause.sh)
check(${SHELLCHECK} ${shell_scripts})
check(${CLANG_FORMAT} --dry-run --Werror ${sources})
# Skips what the build, git, the binary manifest and npm's lock file hold;
# fpr is GnuPG's name for a fingerprint record.
check(${CODESPELL} --skip=./build,./dist,./.git,*.manifest,package-lock.json
  --ignore-words-list=fpr)
# groff reports its warnings on stderr and still exits 0: any output fails.
check(${MANDOC} -Tlint -W warning ${MANUAL_PAGE})
execute_process(COMMAND ${GROFF} -man -ww -z ${MANUAL_PAGE}
  ERROR_VARIABLE groff_warnings RESULT_VARIABLE result)
if(groff_warnings OR NOT result EQUAL 0)
  message("${groff_warnings}")
  list(APPEND failed groff)
endif()
# The documents name project()'s version.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/cmake/check-version.cmake)
# And the shells that the pause is tested under.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/cmake/check-shells.cmake)
# And what the second command changes on the machine.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/cmake/check-install-deps.cmake)
# And the documents' regions, each generated from its home, and the manual page.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -D CHECK=ON -P ${SOURCE_DIR}/cmake/docs.cmake)
# And the targets' presets, written from their table.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -D CHECK=ON -P ${SOURCE_DIR}/cmake/presets.cmake)
# And the targets' names, against their table.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/cmake/check-platforms.cmake)
# And the presets that test, each platform's.
check(${CMAKE_COMMAND} -D SOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/cmake/check-presets.cmake)
if(failed)
  message(FATAL_ERROR "lint: ${failed} found problems (above)")
endif()
