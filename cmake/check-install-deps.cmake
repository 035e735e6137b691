# Checks that HACKING's account of the second command (its region
# <!-- checked: install-deps -->) names every change that
# scripts/install-deps.sh makes to the machine beyond its packages.
# The script marks each with a comment, "# Changes the machine: <names>",
# above the code that makes it; each name must stand in that code (up to
# the next blank line or marker) and in HACKING's region. A command that
# changes the machine (a user, a mode, a folder, dpkg's architectures,
# binfmt_misc) outside a marked block fails too. The lint test runs it.
#   cmake -D SOURCE_DIR=... -P check-install-deps.cmake
cmake_minimum_required(VERSION 3.25)
set(problems)

file(READ ${SOURCE_DIR}/HACKING.md readme)
if(NOT readme MATCHES "<!-- checked: install-deps -->(.*)<!-- /checked -->")
  message(FATAL_ERROR "HACKING.md: no region <!-- checked: install-deps -->...<!-- /checked -->")
endif()
string(REGEX REPLACE "[ \n]+" " " paragraph "${CMAKE_MATCH_1}")

file(STRINGS ${SOURCE_DIR}/scripts/install-deps.sh lines)
set(names)  # the current block's marked names, each still to be found in its code
set(marked OFF)
set(marks 0)
function(close_block)
  foreach(name IN LISTS names)
    list(APPEND problems "scripts/install-deps.sh marks ${name}, which the code below doesn't name")
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^# Changes the machine: (.+)$")
    close_block()
    string(REPLACE " " ";" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
      string(FIND "${paragraph}" "${name}" at)
      if(at EQUAL -1)
        list(APPEND problems "HACKING.md's paragraph on the second command doesn't name ${name}")
      endif()
    endforeach()
    set(marked ON)
    math(EXPR marks "${marks} + 1")
  elseif(line STREQUAL "")
    close_block()
    set(names)
    set(marked OFF)
  elseif(NOT line MATCHES "^ *#")
    set(found)
    foreach(name IN LISTS names)
      string(FIND "${line}" "${name}" at)
      if(NOT at EQUAL -1)
        list(APPEND found ${name})
      endif()
    endforeach()
    if(found)
      list(REMOVE_ITEM names ${found})
    endif()
    if(NOT marked AND line MATCHES
        "(useradd|groupadd|chmod|chown|mkdir|dpkg --add-architecture|binfmt|mount )")
      list(APPEND problems "scripts/install-deps.sh changes the machine unmarked: ${line}")
    endif()
  endif()
endforeach()
close_block()
if(marks EQUAL 0)
  list(APPEND problems "scripts/install-deps.sh marks no change to the machine")
endif()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "HACKING.md and scripts/install-deps.sh disagree:\n  ${problems}")
endif()
