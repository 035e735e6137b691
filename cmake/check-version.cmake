# Checks that the documents name the version in project() (CMakeLists.txt,
# its one home): CHANGELOG.md has its section, "## [x.y.z] - <date>" (as
# cmake/changelog-model.cmake reads it), and every file name of a release
# that README.md shows users to type carries it and the packaging revision
# (cmake/package-revision.cmake). With RELEASE,
# CHANGELOG.md's [Unreleased] must hold no entries too: what it lists is
# released under a new version first, so a version's packages never change
# their contents.
# scripts/release.sh runs this before it builds anything; the lint test runs
# it too, without RELEASE. Fails naming each document that disagrees.
#   cmake -D SOURCE_DIR=... [-D RELEASE=ON] -P check-version.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release-version.cmake)  # project_version()
project_version(version ${SOURCE_DIR})
string(REPLACE "." "[.]" version_pattern ${version})
set(problems)

include(${CMAKE_CURRENT_LIST_DIR}/changelog-model.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/package-revision.cmake)
changelog_read(released ${SOURCE_DIR}/CHANGELOG.md ${version})
if(NOT released_date)
  list(APPEND problems "CHANGELOG.md has no section '## [${version}] - <date>'")
endif()
changelog_read(unreleased ${SOURCE_DIR}/CHANGELOG.md Unreleased)
if(RELEASE AND NOT unreleased_entries STREQUAL "")
  list(APPEND problems "CHANGELOG.md's [Unreleased] holds entries: release them under a\
 new version first (project(), a CHANGELOG section and README)")
endif()
package_revision(revision ${SOURCE_DIR}/CHANGELOG.md ${version})
file(READ ${SOURCE_DIR}/README.md readme)
# A file's name, and the revision after it where it has one: every file of
# a release carries both (setup-test_1.0.0-1_amd64.deb,
# setup-test-1.0.0-1-win32.zip, setup-test-1.0.0-1.tar.gz).
string(REGEX MATCHALL "setup-test[-_][0-9]+[.][0-9]+[.][0-9]+(-[0-9]+)?[-._]" named "${readme}")
list(REMOVE_DUPLICATES named)
foreach(name IN LISTS named)
  string(REGEX REPLACE "[-._]$" "" name "${name}")
  set(named_revision)
  if(name MATCHES "-([0-9]+)$")
    set(named_revision ${CMAKE_MATCH_1})
  endif()
  if(NOT name MATCHES "^setup-test[-_]${version_pattern}(-[0-9]+)?$")
    list(APPEND problems "README.md names ${name}")
  elseif(named_revision AND NOT named_revision EQUAL revision)
    list(APPEND problems "README.md names ${name}, not revision ${revision}")
  elseif(NOT named_revision)
    list(APPEND problems "README.md names ${name} without its revision, ${revision}")
  endif()
endforeach()
if(NOT named)
  list(APPEND problems "README.md names no package with its version")
endif()

if(problems)
  list(JOIN problems "; " problems)
  message(FATAL_ERROR "version ${version}, project()'s: ${problems}")
endif()
