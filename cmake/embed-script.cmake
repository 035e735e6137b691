# Writes a shell script as a C header that defines NAME as the script's text,
# one string literal a line, without its comment lines and blank lines.
# TOOLS is the list of the tools that the script runs (the pause's:
# cmake/pause-tools.cmake): each that its code runs through the standard
# path (command -p X) or execs (exec X). Where the two differ, it fails,
# naming each difference, and writes nothing.
#   cmake -D SCRIPT=in.sh -D HEADER=out.h -D NAME=MACRO "-D TOOLS=a;b"
#         -P embed-script.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SCRIPT} text)
string(PREPEND text "\n")
string(REGEX REPLACE "\n[ \t]*#[^\n]*" "" text "${text}")
string(REGEX REPLACE "\n([ \t]*\n)+" "\n" text "${text}")
string(REGEX REPLACE "^\n|\n$" "" text "${text}")
get_filename_component(script_name ${SCRIPT} NAME)

string(REGEX MATCHALL "(command -p|exec) [a-z][a-z0-9_-]*" runs "${text}")
list(TRANSFORM runs REPLACE "^[a-z]+( -p)? " "")
list(REMOVE_DUPLICATES runs)
set(differences)
foreach(tool IN LISTS runs)
  if(NOT tool IN_LIST TOOLS)
    list(APPEND differences "its code runs ${tool}, which the list doesn't name")
  endif()
endforeach()
foreach(tool IN LISTS TOOLS)
  if(NOT tool IN_LIST runs)
    list(APPEND differences "the list names ${tool}, which its code doesn't run")
  endif()
endforeach()
if(differences)
  list(JOIN differences "\n  " differences)
  list(JOIN TOOLS " " listed)
  message(FATAL_ERROR "${script_name} and the list of its tools (${listed}) disagree:\n  "
    "${differences}\nChange the script's code or the list (cmake/pause-tools.cmake).")
endif()

string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\" \\\n    \"" text "${text}")
file(CONFIGURE OUTPUT ${HEADER} @ONLY CONTENT
"/* Generated from @script_name@ at build time: edit that file instead. */
#define @NAME@ \\
    \"@text@\\n\"
")
