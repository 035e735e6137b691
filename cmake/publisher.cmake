# publisher_read(<prefix> <file>): the publisher's names (publisher.txt,
# whose header says what each field is): sets <prefix>_<field> for each
# field of the file ("_" for "-": <prefix>_homepage, <prefix>_release_key).
# Fails on a file that names no homepage or contact, which configure takes.
include_guard(GLOBAL)
function(publisher_read prefix file)
  file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[a-z]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z-]+)[ \t]+(.*[^ \t])[ \t]*$")
      string(REPLACE "-" "_" name ${CMAKE_MATCH_1})
      set(${prefix}_${name} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(${name} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT homepage OR NOT contact)
    message(FATAL_ERROR "${file} names no homepage or no contact")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
