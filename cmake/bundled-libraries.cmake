# Run by CPack once it has staged a package's files (CPACK_PRE_BUILD_SCRIPTS):
# what the program holds, read off the SBOM that the build wrote
# (CPACK_SETUP_TEST_SBOM, cmake/sbom.cmake: the libraries linked into it,
# with their Debian source packages; those it only needs at run time are
# left out), declared
# where the package managers' security tracking looks for it:
#   the .deb  Static-Built-Using: every source package linked in, which
#             is rebuilt when one of them changes (dpkg 1.21.3 and later);
#             Built-Using (Debian Policy 7.8): those whose licence asks for
#             their source to be kept (the LGPL's glibc); and in its
#             copyright file, a paragraph for the executable, under the
#             program's licence and those of the libraries inside it
#   the .rpm  Provides: bundled(<library>) = <upstream version>, for each
#             library inside, as Fedora asks of bundled libraries; and
#             License: the SPDX expression of what the program is under,
#             its own licence AND each library's inside it
#   External  the same expression, for the Arch Linux package's license
#             field (CPACK_SETUP_TEST_LICENSE)
# A dynamic program's shared libraries stay what it depends on. CPack 3.25
# has no variables for the .deb's two fields; its control file writes the
# Source field as given, so they go in on the lines after it.
cmake_minimum_required(VERSION 3.25)
if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM|External)$")
  return()
endif()
file(READ ${CPACK_SETUP_TEST_SBOM} bom)
set(static_sources)
set(kept_sources)
set(bundled)
set(inside_names)  # "name (source version)" of each library inside
string(JSON licences GET "${bom}" metadata component licenses 0 license id)
string(JSON count LENGTH "${bom}" components)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON component GET "${bom}" components ${index})
  string(JSON name GET "${component}" name)
  string(JSON licence ERROR_VARIABLE none GET "${component}" licenses 0 expression)
  if(none)
    string(JSON licence ERROR_VARIABLE none GET "${component}" licenses 0 license id)
  endif()
  string(JSON properties ERROR_VARIABLE none GET "${component}" properties)
  string(JSON length ERROR_VARIABLE none LENGTH "${properties}")
  if(NOT length)
    continue()
  endif()
  math(EXPR last_property "${length} - 1")
  set(inside ON)
  set(sources)
  set(upstream_version)
  foreach(property RANGE ${last_property})
    string(JSON key GET "${properties}" ${property} name)
    string(JSON value GET "${properties}" ${property} value)
    if(key STREQUAL "setup-test:linkage" AND NOT value MATCHES "^static")
      set(inside OFF)
    elseif(key STREQUAL "debian:source" AND value MATCHES "^([^ ]+) (.+)$")
      list(APPEND sources "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
      # Debian's version without its epoch and revision: upstream's.
      string(REGEX REPLACE "^[0-9]+:" "" upstream_version "${CMAKE_MATCH_2}")
      string(REGEX REPLACE "-[^-]*$" "" upstream_version "${upstream_version}")
    endif()
  endforeach()
  if(inside)
    list(APPEND static_sources ${sources})
    if(licence AND NOT licence IN_LIST licences)
      list(APPEND licences "${licence}")
    endif()
    if(sources)
      list(GET sources 0 source)
      string(REPLACE "(= " "" source "${source}")
      string(REPLACE ")" "" source "${source}")
      list(APPEND inside_names "${name}, from Debian's source package ${source}")
    endif()
    if(licence MATCHES "LGPL")
      list(APPEND kept_sources ${sources})
    endif()
    if(upstream_version)
      list(APPEND bundled "bundled(${name}) = ${upstream_version}")
    endif()
  endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(fields)
  foreach(field IN ITEMS Built-Using Static-Built-Using)
    if(field STREQUAL "Built-Using")
      set(sources ${kept_sources})
    else()
      set(sources ${static_sources})
    endif()
    if(sources)
      list(REMOVE_DUPLICATES sources)
      list(SORT sources)
      list(JOIN sources ", " sources)
      string(APPEND fields "\n${field}: ${sources}")
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_SOURCE "${CPACK_PACKAGE_NAME}${fields}")
  # The copyright file as configure wrote it from LICENSE (its Files: *
  # paragraph, then the licence's), with a paragraph for the executable
  # where libraries are inside it: every licence that it is under, as
  # DEP-5 spells them (LGPL-2.1+, GPL-3+ with GCC-exception-3.1
  # exception), each with where its text is.
  list(LENGTH licences count)
  if(count GREATER 1)
    file(GLOB_RECURSE copyright_file ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/copyright)
    list(FILTER copyright_file INCLUDE REGEX "/doc/${CPACK_PACKAGE_NAME}/copyright$")
    file(READ "${copyright_file}" copyright)
    string(FIND "${copyright}" "\n\nLicense: " at)
    string(SUBSTRING "${copyright}" 0 ${at} files)
    string(SUBSTRING "${copyright}" ${at} -1 texts)
    string(REGEX MATCH "\nCopyright: ([^\n]*)" holder "${files}")
    set(holder "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nLicense: ([^\n]*)" own "${files}")
    set(own "${CMAKE_MATCH_1}")  # LICENSE's, as DEP-5 names it
    set(names)
    list(POP_FRONT licences)  # the program's: own
    set(paragraphs)
    foreach(licence IN LISTS licences)
      string(REPLACE ".0-" "-" name "${licence}")
      string(REPLACE "-or-later" "+" name "${name}")
      string(REPLACE "-only" "" name "${name}")
      string(REGEX REPLACE " WITH (.+)$" " with \\1 exception" name "${name}")
      list(APPEND names "${name}")
      string(REGEX REPLACE "[+]? .*|[+]$" "" base "${name}")
      string(APPEND paragraphs "\nLicense: ${name}\n On Debian systems, its text is in")
      if(EXISTS /usr/share/common-licenses/${base})
        string(APPEND paragraphs " /usr/share/common-licenses/${base}")
        if(name MATCHES " with ")
          string(APPEND paragraphs ",\n and the exception's in THIRD-PARTY-NOTICES")
        endif()
        string(APPEND paragraphs ".\n")
      else()
        string(APPEND paragraphs " THIRD-PARTY-NOTICES.\n")
      endif()
    endforeach()
    list(JOIN names " and " names)
    list(JOIN inside_names ";\n " inside)
    file(WRITE "${copyright_file}" "${files}\n\nFiles: usr/bin/${CPACK_PACKAGE_NAME}
Copyright: ${holder}\n Free Software Foundation, Inc.
License: ${own} and ${names}
Comment: The program is linked statically with these libraries, which
 THIRD-PARTY-NOTICES says more of:
 ${inside}.${texts}${paragraphs}")
  endif()
else()
  list(JOIN licences " AND " CPACK_RPM_PACKAGE_LICENSE)
  set(CPACK_SETUP_TEST_LICENSE "${CPACK_RPM_PACKAGE_LICENSE}")
  if(bundled)
    list(REMOVE_DUPLICATES bundled)
    list(SORT bundled)
    list(JOIN bundled ", " bundled)
    set(CPACK_RPM_PACKAGE_PROVIDES "${bundled}")
  endif()
endif()
