# Writes a text that the packages install, from its file in the source, at
# build time (a configure that read it would run again and again while the
# file's time is ahead of the clock's):
#   FOR_USERS  README.md for whoever installed the program: without its
#              source-only regions (the developer's commands, the links to
#              files that no package holds) and without its marks
#   CRLF       with CR LF line ends, as Windows's Notepad shows them
#   cmake -D INPUT=README.md -D OUTPUT=doc/README.md [-D FOR_USERS=ON]
#         [-D CRLF=ON] -P installed-text.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} text)
if(FOR_USERS)
  set(kept "")
  string(FIND "${text}" "<!-- source-only -->" begin)
  while(NOT begin EQUAL -1)
    string(SUBSTRING "${text}" 0 ${begin} before)
    string(APPEND kept "${before}")
    string(FIND "${text}" "<!-- /source-only -->" end)
    math(EXPR end "${end} + 21")  # the closing mark's length
    string(SUBSTRING "${text}" ${end} -1 text)
    string(FIND "${text}" "<!-- source-only -->" begin)
  endwhile()
  string(APPEND kept "${text}")
  string(REGEX REPLACE "<!-- [^>]*-->" "" text "${kept}")
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
endif()
if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
