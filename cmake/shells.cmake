# Reads the shells that the pause is tested under as /bin/sh, for the
# scripts that check or repeat them (cmake/check-shells.cmake,
# cmake/docs.cmake):
#
#   tested_shells(<variable> <source dir>)
#     Sets <variable> to SETUP_TEST_SHELLS's default in tests/CMakeLists.txt,
#     the list's one home, in its order.
#   cross_shells(<variable> <source dir>)
#     Sets <variable> to the list that the linux-cross preset gives the
#     other Linux builds (CMakePresets.json).
#
# Works in script mode (-P).
include_guard(GLOBAL)

function(tested_shells variable source_dir)
  file(READ ${source_dir}/tests/CMakeLists.txt tests)
  if(NOT tests MATCHES "set\\(SETUP_TEST_SHELLS ([a-z0-9 ]+) CACHE")
    message(FATAL_ERROR "tests/CMakeLists.txt: no set(SETUP_TEST_SHELLS ... CACHE ...)")
  endif()
  string(REPLACE " " ";" shells "${CMAKE_MATCH_1}")
  set(${variable} "${shells}" PARENT_SCOPE)
endfunction()

function(cross_shells variable source_dir)
  file(READ ${source_dir}/CMakePresets.json presets)
  string(JSON count LENGTH "${presets}" configurePresets)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${index} name)
    if(name STREQUAL linux-cross)
      string(JSON shells GET "${presets}" configurePresets ${index} cacheVariables SETUP_TEST_SHELLS)
      set(${variable} "${shells}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "CMakePresets.json: no linux-cross preset")
endfunction()
