# Reads the release's targets from platforms.txt, their one home: a row a
# target, a column a name of it (the file's header says what each means).
#
#   platform_row(<prefix> <column> <value>)
#     Finds the row whose <column> holds <value> and sets, in the caller's
#     scope, <prefix>_<column> for every column (empty for "-"), and
#     <prefix>_FOUND to TRUE; where no row holds it, <prefix>_FOUND alone,
#     to FALSE.
#   platform_column(<variable> <column>)
#     Sets <variable> to the list of that column's values, a row each, in
#     the file's order ("-" as it stands).
#
# Works at configure time, in toolchain files and in script mode (-P).
include_guard(GLOBAL)
set(platforms_file ${CMAKE_CURRENT_LIST_DIR}/../platforms.txt)

# The header's names and the rows, each as a list of fields.
function(_platform_read names_variable rows_variable)
  file(STRINGS ${platforms_file} lines REGEX "^[^#]")
  list(POP_FRONT lines header)
  string(REGEX REPLACE "[ \t]+" ";" header "${header}")
  set(rows)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" "|" line "${line}")
    list(APPEND rows "${line}")
  endforeach()
  set(${names_variable} "${header}" PARENT_SCOPE)
  set(${rows_variable} "${rows}" PARENT_SCOPE)
endfunction()

function(platform_row prefix column value)
  _platform_read(names rows)
  list(FIND names ${column} index)
  if(index LESS 0)
    message(FATAL_ERROR "platforms.txt has no column '${column}'")
  endif()
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields ${index} field)
    if(field STREQUAL value)
      foreach(name field IN ZIP_LISTS names fields)
        if(field STREQUAL "-")
          set(field)
        endif()
        set(${prefix}_${name} "${field}" PARENT_SCOPE)
      endforeach()
      set(${prefix}_FOUND TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${prefix}_FOUND FALSE PARENT_SCOPE)
endfunction()

function(platform_column variable column)
  _platform_read(names rows)
  list(FIND names ${column} index)
  if(index LESS 0)
    message(FATAL_ERROR "platforms.txt has no column '${column}'")
  endif()
  set(values)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields ${index} field)
    list(APPEND values "${field}")
  endforeach()
  set(${variable} "${values}" PARENT_SCOPE)
endfunction()
