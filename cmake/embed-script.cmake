# Writes a shell script as a C header that defines NAME as the script's text,
# one string literal a line, without its comment lines and blank lines.
#   cmake -D SCRIPT=in.sh -D HEADER=out.h -D NAME=MACRO -P embed-script.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SCRIPT} text)
string(PREPEND text "\n")
string(REGEX REPLACE "\n[ \t]*#[^\n]*" "" text "${text}")
string(REGEX REPLACE "\n([ \t]*\n)+" "\n" text "${text}")
string(REGEX REPLACE "^\n|\n$" "" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\" \\\n    \"" text "${text}")
get_filename_component(script_name ${SCRIPT} NAME)
file(CONFIGURE OUTPUT ${HEADER} @ONLY CONTENT
"/* Generated from @script_name@ at build time: edit that file instead. */
#define @NAME@ \\
    \"@text@\\n\"
")
