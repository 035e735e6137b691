# Checks that the documents name the version in project() (CMakeLists.txt,
# its one home): CHANGELOG.md has its section, "## [x.y.z] - <date>" (as
# cmake/changelog-model.cmake reads it), and README.md, HACKING.md and
# doc/*.md name a release only in release regions
# (cmake/release-regions.cmake), which name this one: its version, and on
# every file name the packaging revision (cmake/package-revision.cmake).
# No document names a version that CHANGELOG.md lists outside them. With
# RELEASE, CHANGELOG.md's [Unreleased] must hold no entries too: what it
# lists is released under a new version first, so a version's packages
# never change their contents.
# scripts/release.sh runs this before it builds anything; the lint test runs
# it too, without RELEASE. Fails naming each problem once.
#   cmake -D SOURCE_DIR=... [-D RELEASE=ON] -P check-version.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)  # -D SOURCE_DIR=. too
include(${CMAKE_CURRENT_LIST_DIR}/release-version.cmake)  # project_version()
include(${CMAKE_CURRENT_LIST_DIR}/release-regions.cmake)
project_version(version ${SOURCE_DIR})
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
 new version first (project(), a CHANGELOG section, and the documents' regions)")
endif()
package_revision(revision ${SOURCE_DIR}/CHANGELOG.md ${version})
# Every version that CHANGELOG.md has a section for, newest first, and
# this one; the newest is project()'s version's: a version raised in one
# and not the other is refused.
set(versions ${version} ${released_versions})
list(REMOVE_DUPLICATES versions)
if(released_versions)
  list(GET released_versions 0 newest)
  if(NOT newest STREQUAL version)
    list(APPEND problems "CHANGELOG.md's newest section is ${newest}, not project()'s ${version}")
  endif()
endif()

file(GLOB pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/doc/*.md)
set(named_anywhere)
foreach(document README.md HACKING.md ${pages})
  file(READ ${SOURCE_DIR}/${document} text)
  release_regions(regions "${text}" ${version} ${revision})
  if(regions_problem)
    list(APPEND problems "${document}: ${regions_problem}")
    continue()
  endif()
  # Outside the regions, no version of this program: raising the version
  # would leave it behind.
  foreach(listed IN LISTS versions)
    string(REPLACE "." "[.]" pattern ${listed})
    if(" ${regions_outside} " MATCHES "[^0-9.]${pattern}[^0-9]")
      list(APPEND problems "${document} names ${listed} outside a release region")
    endif()
  endforeach()
  # Inside, each file's name, and the revision after it where it has one:
  # every file of a release carries both (setup-test_1.0.0-1_amd64.deb,
  # setup-test-1.0.0-1-win32.zip, setup-test-1.0.0-1.tar.gz).
  string(REGEX MATCHALL "setup-test[-_:][0-9]+[.][0-9]+[.][0-9]+(-[0-9]+)?[-._]?" named
    "${regions_inside}")
  list(REMOVE_DUPLICATES named)
  list(APPEND named_anywhere ${named})
  foreach(name IN LISTS named)
    string(REGEX REPLACE "[-._]$" "" name "${name}")
    if(NOT name MATCHES "-([0-9]+)$")
      list(APPEND problems "${document} names ${name} without its revision, ${revision}")
    elseif(NOT name MATCHES "^setup-test[-_:]${version}-${revision}$")
      list(APPEND problems "${document} names ${name}, not ${version}-${revision}: write the\
 regions afresh (cmake -D SOURCE_DIR=. -P cmake/docs.cmake)")
    endif()
  endforeach()
endforeach()
if(NOT named_anywhere)
  list(APPEND problems "no document names a package with its version")
endif()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "version ${version}, project()'s:\n  ${problems}")
endif()
