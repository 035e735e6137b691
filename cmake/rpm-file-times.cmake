# Run by CPack before it writes the .rpm (CPACK_PRE_BUILD_SCRIPTS). rpmbuild
# only lowers file times to SOURCE_DATE_EPOCH, so a staged file older than
# that (a README checked out long ago) would keep its own time, and two
# clones would give different packages. Every staged file is made newer
# first, so that every file time comes out as SOURCE_DATE_EPOCH.
cmake_minimum_required(VERSION 3.25)
if(NOT CPACK_GENERATOR STREQUAL "RPM" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES TRUE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(path IN LISTS staged)
  file(TOUCH_NOCREATE ${path})
endforeach()
