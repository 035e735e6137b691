# publisher_read(<prefix> <file>): the publisher's names (publisher.txt,
# whose header says what each field is): sets <prefix>_<field> for each
# field of the file ("_" for "-": <prefix>_homepage, <prefix>_release_key),
# and <prefix>_fields to the fields' names, as the file spells them. A
# field's value is what follows its name, spaces inside it kept: empty
# where nothing does; a field named twice, its last line's. Fails on a
# file that names no homepage or contact, which configure takes.
#
# As a script, cmake -D PUBLISHER=<file> -P publisher.cmake prints each
# field and its value, separated by a tab, a line each: what
# scripts/release.sh reads.
include_guard(GLOBAL)
function(publisher_read prefix file)
  file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[a-z]")
  set(fields)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z-]+)([ \t]+(.*[^ \t]))?[ \t]*$")
      list(APPEND fields ${CMAKE_MATCH_1})
      string(REPLACE "-" "_" name ${CMAKE_MATCH_1})
      set(${prefix}_${name} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      set(${name} "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  if(NOT homepage OR NOT contact)
    message(FATAL_ERROR "${file} names no homepage or no contact")
  endif()
  list(REMOVE_DUPLICATES fields)
  set(${prefix}_fields ${fields} PARENT_SCOPE)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  publisher_read(publisher "${PUBLISHER}")
  set(output)
  foreach(field IN LISTS publisher_fields)
    string(REPLACE "-" "_" name ${field})
    string(APPEND output "${field}\t${publisher_${name}}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${output}")
endif()
