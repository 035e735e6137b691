# Checks the shells that the pause is tested under as /bin/sh, whose one
# home is SETUP_TEST_SHELLS's default in tests/CMakeLists.txt, against the
# presets that narrow it (CMakePresets.json: linux-x64, the release build,
# must keep the whole list; the others that set one, linux-cross's one
# shell) and the shells that scripts/install-deps.sh installs. README's
# lists are generated from them (cmake/docs.cmake). The lint test runs it;
# it fails naming each list that disagrees.
#   cmake -D SOURCE_DIR=... -P check-shells.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/shells.cmake)
tested_shells(shells ${SOURCE_DIR})
list(SORT shells)
set(problems)

# The presets' own lists: linux-x64, the release build, keeps the whole
# list; every other preset that sets one sets linux-cross's, the shell
# that README says the other builds run (cmake/docs.cmake).
cross_shells(others ${SOURCE_DIR})
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  string(JSON preset_shells ERROR_VARIABLE unset
    GET "${presets}" configurePresets ${index} cacheVariables SETUP_TEST_SHELLS)
  if(unset)
    continue()
  elseif(name STREQUAL linux-x64)
    list(APPEND problems "CMakePresets.json narrows linux-x64's shells to ${preset_shells}")
  elseif(NOT preset_shells STREQUAL others)
    list(APPEND problems "CMakePresets.json gives ${name} ${preset_shells}; linux-cross, ${others}")
  endif()
endforeach()

# install-deps.sh: each shell's package (ksh93's is ksh) is installed.
file(READ ${SOURCE_DIR}/scripts/install-deps.sh script)
foreach(shell IN LISTS shells)
  string(REPLACE "ksh93" "ksh" package "${shell}")
  if(NOT script MATCHES "[ (]${package}[ )\n]")
    list(APPEND problems "scripts/install-deps.sh installs no ${package}")
  endif()
endforeach()

if(problems)
  list(JOIN shells " " shells)
  list(JOIN problems "; " problems)
  message(FATAL_ERROR "the shells are ${shells} (tests/CMakeLists.txt): ${problems}")
endif()
