# Writes each target's presets in CMakePresets.json from platforms.txt: for
# every row, a configure preset (its display name made of the row's names,
# its toolchain file cmake/toolchains/<triple>.cmake where it is cross
# built), a build preset from scratch, a test preset and a workflow of the
# three. The hidden presets that they inherit, and the other presets, stay
# as written in CMakePresets.json; each row's "presets" column names the
# configure and the test preset that it inherits, configure:test. CMake
# writes the file again in its own JSON layout, keys sorted.
#
# Without CHECK it writes the file; with CHECK (the lint test) it fails where
# the file's target presets are not the table's, naming the command that
# writes them.
#   cmake -D SOURCE_DIR=... [-D CHECK=ON] -P presets.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
set(presets_file ${SOURCE_DIR}/CMakePresets.json)
file(READ ${presets_file} written)
platform_column(targets preset)

# Every preset but the targets', kind by kind.
set(presets "${written}")
foreach(kind IN ITEMS configurePresets buildPresets testPresets workflowPresets)
  string(JSON count LENGTH "${presets}" ${kind})
  math(EXPR index "${count} - 1")
  while(index GREATER_EQUAL 0)
    string(JSON name GET "${presets}" ${kind} ${index} name)
    if(name IN_LIST targets)
      string(JSON presets REMOVE "${presets}" ${kind} ${index})
    endif()
    math(EXPR index "${index} - 1")
  endwhile()
endforeach()

# Then the targets', in the table's order.
function(append kind json)
  string(JSON count LENGTH "${presets}" ${kind})
  string(JSON presets SET "${presets}" ${kind} ${count} "${json}")
  set(presets "${presets}" PARENT_SCOPE)
endfunction()
foreach(preset IN LISTS targets)
  platform_row(row preset ${preset})
  string(REPLACE ":" ";" bases "${row_presets}")
  list(GET bases 0 configure_base)
  list(GET bases 1 test_base)
  if(row_emulator)
    set(run_by "run by ${row_emulator}")
  else()
    set(run_by "run natively")
  endif()
  set(architecture "${row_debian}")
  if(NOT architecture)
    set(architecture "${row_processor}")
  endif()
  set(configure "{\"name\": \"${preset}\", \"inherits\": \"${configure_base}\",
    \"displayName\": \"${row_system} ${architecture} (${row_triple}), ${run_by}, with the tests\"}")
  if(row_emulator)
    string(JSON configure SET "${configure}" toolchainFile
      "\"\${sourceDir}/cmake/toolchains/${row_triple}.cmake\"")
  endif()
  append(configurePresets "${configure}")
  append(buildPresets
    "{\"name\": \"${preset}\", \"inherits\": \"from-scratch\", \"configurePreset\": \"${preset}\"}")
  append(testPresets
    "{\"name\": \"${preset}\", \"inherits\": \"${test_base}\", \"configurePreset\": \"${preset}\"}")
  append(workflowPresets "{\"name\": \"${preset}\", \"steps\": [
    {\"type\": \"configure\", \"name\": \"${preset}\"}, {\"type\": \"build\", \"name\": \"${preset}\"},
    {\"type\": \"test\", \"name\": \"${preset}\"}]}")
endforeach()
string(APPEND presets "\n")

if(presets STREQUAL written)
  return()
elseif(CHECK)
  message(FATAL_ERROR "CMakePresets.json's target presets are not platforms.txt's: write them \
with cmake -D SOURCE_DIR=. -P cmake/presets.cmake")
endif()
file(WRITE ${presets_file} "${presets}")
message(STATUS "CMakePresets.json: wrote the targets' presets")
