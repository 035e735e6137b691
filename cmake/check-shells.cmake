# Checks that the documents name the shells that the pause is tested under
# as /bin/sh, whose one home is SETUP_TEST_SHELLS's default in
# tests/CMakeLists.txt: README's two lists (the shells that the pause works
# under, and those that the tests run) and the shells that
# scripts/install-deps.sh installs; and README's shell for the other Linux
# builds, which is what CMakePresets.json gives every preset that sets
# SETUP_TEST_SHELLS (linux-x64, the release build, must keep the whole
# list). The lint test runs it; it fails naming each list that disagrees.
#   cmake -D SOURCE_DIR=... -P check-shells.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/tests/CMakeLists.txt tests)
if(NOT tests MATCHES "set\\(SETUP_TEST_SHELLS ([a-z0-9 ]+) CACHE")
  message(FATAL_ERROR "tests/CMakeLists.txt: no set(SETUP_TEST_SHELLS ... CACHE ...)")
endif()
string(REPLACE " " ";" shells "${CMAKE_MATCH_1}")
list(SORT shells)
set(problems)

# A list in prose ("dash, bash, BusyBox sh, yash (Debian 12 only), zsh and
# ksh93") as the shells' names, sorted.
function(named_shells variable prose)
  string(REGEX REPLACE "\\([^)]*\\)" "" prose "${prose}")
  string(REGEX REPLACE "[ \n]+" " " prose "${prose}")
  string(TOLOWER "${prose}" prose)
  string(REPLACE "busybox sh" "busybox" prose "${prose}")
  string(REGEX REPLACE " *(,| and ) *" ";" names "${prose}")
  string(STRIP "${names}" names)
  list(SORT names)
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE_DIR}/README.md readme)
foreach(pattern IN ITEMS "as `/bin/sh`: ([^.]+)[.]"
                         "The tests run the x86_64 release build with ([^`]+) as[ \n]`/bin/sh`")
  if(NOT readme MATCHES "${pattern}")
    list(APPEND problems "README.md has no list matching '${pattern}'")
    continue()
  endif()
  named_shells(named "${CMAKE_MATCH_1}")
  if(NOT named STREQUAL shells)
    list(JOIN named " " named)
    list(APPEND problems "README.md names the shells ${named}")
  endif()
endforeach()

# The presets' own lists.
if(NOT readme MATCHES "the[ \n]+other[ \n]+Linux[ \n]+builds[ \n]+with[ \n]+([a-z0-9]+)[.]")
  list(APPEND problems "README.md doesn't say which shell the other Linux builds run")
endif()
set(others ${CMAKE_MATCH_1})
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
    list(APPEND problems "CMakePresets.json gives ${name} ${preset_shells}; README.md says ${others}")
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
