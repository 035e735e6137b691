# Checks that the documents name the version in project() (CMakeLists.txt,
# its one home): CHANGELOG.md has its section, "## [x.y.z] - <date>", and
# every package file name that README.md shows users to type carries it.
# scripts/release.sh runs this before it builds anything; the lint test runs
# it too. Fails naming each document that disagrees.
#   cmake -D SOURCE_DIR=... -P check-version.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/CMakeLists.txt lists)
if(NOT lists MATCHES "project\\(setup-test VERSION ([0-9]+[.][0-9]+[.][0-9]+)")
  message(FATAL_ERROR "CMakeLists.txt: no version in project(setup-test VERSION x.y.z)")
endif()
set(version ${CMAKE_MATCH_1})
string(REPLACE "." "[.]" version_pattern ${version})
set(problems)

file(STRINGS ${SOURCE_DIR}/CHANGELOG.md section
  REGEX "^## \\[${version_pattern}\\] - [0-9]+-[0-9]+-[0-9]+$")
if(NOT section)
  list(APPEND problems "CHANGELOG.md has no section '## [${version}] - <date>'")
endif()

file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "setup-test[-_][0-9]+[.][0-9]+[.][0-9]+" named "${readme}")
list(REMOVE_DUPLICATES named)
foreach(name IN LISTS named)
  if(NOT name MATCHES "[-_]${version_pattern}$")
    list(APPEND problems "README.md names ${name}")
  endif()
endforeach()
if(NOT named)
  list(APPEND problems "README.md names no package with its version")
endif()

if(problems)
  list(JOIN problems "; " problems)
  message(FATAL_ERROR "version ${version}, project()'s: ${problems}")
endif()
