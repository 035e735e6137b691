# release_version(<prefix> <changelog> <version> [<trial>]): what a build of
# <version> (project()'s) is called, from CHANGELOG.md and <trial>, the
# commit that a trial is made of (scripts/release.sh -t), empty or left out
# for a release. A trial never passes for a release: its version sorts
# below the release that it comes before, in dpkg and rpm, and above every
# release before it, and carries the commit and its time
# (SOURCE_DATE_EPOCH, which a trial needs); Windows Installer's version is
# numbers only, so a trial's MSI has the release's (<prefix>_base), and a
# product code of its own (cmake/windows-installer.cmake).
# Sets
#   <prefix>_revision  the packaging revision (cmake/package-revision.cmake)
#   <prefix>_base      x.y.z, Windows Installer's version: <version>, or for
#                      a trial while [Unreleased] holds entries the next
#                      patch version, the least that the next release can be
#   <prefix>_next      the next patch version after <prefix>_base: the
#                      least that a later release can be, whose MSI
#                      Windows takes for newer
#   <prefix>_trial     for a trial, its mark: trial.<YYYYMMDDhhmmss>.g<commit,
#                      12 digits>; else empty
#   <prefix>_package   the version of the .deb, the .rpm and the program:
#                      <version>, or <base>~<mark> (a "~" sorts first)
#   <prefix>_name      what every file of the build and the image's tag are
#                      named by: the package version, "-" for "~" (a tag
#                      can't hold "~"), and the revision after a "-":
#                      1.1.0-1, 1.1.1-trial.20261215101010.g124d44a1f6a2-1
# project_version(<variable> <source dir>): the version in project()
# (CMakeLists.txt, its one home), for the scripts that run before
# configure.
# release_names_read(<prefix> <file>): sets what release_version() sets, as
# a file that this script wrote gives them.
# Run as a script, writes those names of a build of SOURCE_DIR into OUTPUT,
# "<name> <value>" a line (revision, base, next, package, name, trial),
# separated by a tab: scripts/release.sh works them out once, for itself
# and for every target's configure (SETUP_TEST_RELEASE_NAMES).
#   cmake -D SOURCE_DIR=... [-D TRIAL=<commit>] -D OUTPUT=<file>
#         -P release-version.cmake
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/package-revision.cmake)
function(project_version variable source_dir)
  file(READ ${source_dir}/CMakeLists.txt lists)
  if(NOT lists MATCHES "project\\(setup-test VERSION ([0-9]+[.][0-9]+[.][0-9]+)")
    message(FATAL_ERROR "CMakeLists.txt: no version in project(setup-test VERSION x.y.z)")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
# x.y.(z + 1) of x.y.z.
function(next_patch variable version)
  string(REGEX MATCH "^([0-9]+)[.]([0-9]+)[.]([0-9]+)$" parts ${version})
  math(EXPR patch "${CMAKE_MATCH_3} + 1")
  set(${variable} ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${patch} PARENT_SCOPE)
endfunction()
function(release_version prefix changelog version)
  list(POP_FRONT ARGN trial)
  package_revision(revision ${changelog} ${version})
  set(base ${version})
  set(mark)
  set(package ${version})
  if(trial)
    if(NOT trial MATCHES "^[0-9a-f]+$" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
      message(FATAL_ERROR "a trial names its commit (SETUP_TEST_TRIAL, hexadecimal, not "
        "'${trial}') and is dated by SOURCE_DATE_EPOCH")
    endif()
    changelog_read(unreleased ${changelog} Unreleased)
    if(NOT unreleased_entries STREQUAL "")
      next_patch(base ${version})
    endif()
    string(TIMESTAMP time "%Y%m%d%H%M%S" UTC)  # SOURCE_DATE_EPOCH's
    string(SUBSTRING ${trial} 0 12 commit)
    set(mark trial.${time}.g${commit})
    set(package ${base}~${mark})
  endif()
  string(REPLACE "~" "-" name ${package}-${revision})
  next_patch(next ${base})
  foreach(result IN ITEMS revision base next package name)
    set(${prefix}_${result} ${${result}} PARENT_SCOPE)
  endforeach()
  set(${prefix}_trial ${mark} PARENT_SCOPE)
endfunction()
set(release_names revision base next package name trial)
function(release_names_read prefix file)
  file(STRINGS ${file} lines)
  foreach(result IN LISTS release_names)
    set(value)
    foreach(line IN LISTS lines)
      if(line MATCHES "^${result}\t(.*)$")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(${prefix}_${result} ${value} PARENT_SCOPE)
  endforeach()
endfunction()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  project_version(version ${SOURCE_DIR})
  release_version(release ${SOURCE_DIR}/CHANGELOG.md ${version} "${TRIAL}")
  set(text)
  foreach(result IN LISTS release_names)
    string(APPEND text "${result}\t${release_${result}}\n")
  endforeach()
  file(WRITE ${OUTPUT} "${text}")
endif()
