# doc/inside.md's table of what each package installs, held against the packages
# that the cpack fixture made: each package in PACKAGES_DIR is unpacked and
# must hold exactly the files of its row, no more and no fewer. The manual
# page's FILES must be among the .deb's, the .rpm's and the Arch Linux
# package's. Fails naming each disagreement.
#   cmake -D SOURCE_DIR=... -D PACKAGES_DIR=... -D WORK_DIR=...
#         [-D MSIEXTRACT=...] -P tests/package-files.cmake
cmake_minimum_required(VERSION 3.25)
set(problems)

# The table's rows: "| ... (`.deb`) | `/usr/bin/setup-test`, ... |". The
# first cell names the package by the end of its file name; the second
# holds its files, each in backquotes.
file(STRINGS ${SOURCE_DIR}/doc/inside.md rows REGEX "^\\| [^|]*\\(`\\.[a-z.]+`\\) \\|")
set(kinds)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| [^|]*\\(`(\\.[a-z.]+)`\\) \\|([^|]*)\\|" row "${row}")
  set(kind ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "`[^`]+`" files "${CMAKE_MATCH_2}")
  list(TRANSFORM files REPLACE "`" "")
  list(SORT files)
  set(files_${kind} ${files})
  list(APPEND kinds ${kind})
endforeach()
foreach(kind IN ITEMS .msi .zip .tar.gz .deb .rpm .pkg.tar.zst)
  if(NOT kind IN_LIST kinds)
    list(APPEND problems "doc/inside.md's table of packages has no row for ${kind}")
  endif()
endforeach()

# The manual page describes the installed system: each file it names is in
# the .deb and the .rpm.
file(STRINGS ${SOURCE_DIR}/doc/setup-test.1.in page)
set(in_files OFF)
foreach(line IN LISTS page)
  if(line MATCHES "^\\.SH ")
    string(COMPARE EQUAL "${line}" ".SH FILES" in_files)
  elseif(in_files AND line MATCHES "^\\.I (/[^ ]+)")
    foreach(kind IN ITEMS .deb .rpm .pkg.tar.zst)
      if(NOT CMAKE_MATCH_1 IN_LIST files_${kind})
        list(APPEND problems "the manual page names ${CMAKE_MATCH_1}, which no ${kind} holds")
      endif()
    endforeach()
  endif()
endforeach()

# Unpacks archive into folder with CMake's libarchive, in a UTF-8 locale:
# in the POSIX locale it can't name files below a folder whose name isn't
# ASCII, and extracts nothing.
function(extract archive folder)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8
    "${CMAKE_COMMAND}" -E tar xf "${archive}" WORKING_DIRECTORY "${folder}"
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Each package, unpacked, as a list of paths: below the archives' top
# folder; from / for the .deb, the .rpm and the Arch Linux package (without
# its .PKGINFO and .MTREE); below the installer's folder in %LOCALAPPDATA%
# for the MSI. Not the sums, nor the .json in which CPack's External
# generator says what it staged for the Arch Linux package.
file(GLOB packages LIST_DIRECTORIES false "${PACKAGES_DIR}/*")
list(FILTER packages EXCLUDE REGEX "\\.(sha256|json)$")
foreach(package IN LISTS packages)
  get_filename_component(name "${package}" NAME)
  string(REGEX MATCH "(\\.tar\\.gz|\\.pkg\\.tar\\.zst|\\.[a-z]+)$" kind "${name}")
  set(unpacked "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  if(kind STREQUAL .msi)
    execute_process(COMMAND "${MSIEXTRACT}" -C "${unpacked}" "${package}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(top "${unpacked}/Programs/setup-test")
    set(prefix "")
  elseif(kind STREQUAL .deb)
    # An ar archive whose data.tar.* holds the files; CMake's libarchive
    # reads both.
    extract("${package}" "${unpacked}/ar")
    file(GLOB data "${unpacked}/ar/data.tar.*")
    extract("${data}" "${unpacked}/data")
    set(top "${unpacked}/data")
    set(prefix /)
  elseif(kind STREQUAL .rpm OR kind STREQUAL .pkg.tar.zst)
    extract("${package}" "${unpacked}")
    file(REMOVE "${unpacked}/.PKGINFO" "${unpacked}/.MTREE")
    set(top "${unpacked}")
    set(prefix /)
  else()
    extract("${package}" "${unpacked}")
    file(GLOB top LIST_DIRECTORIES true "${unpacked}/*")
    set(prefix "")
  endif()
  list(LENGTH top folders)
  if(NOT folders EQUAL 1 OR NOT IS_DIRECTORY "${top}")
    list(APPEND problems "${name} unpacks to no one folder of files")
    file(REMOVE_RECURSE "${unpacked}")
    continue()
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${top}" "${top}/*")
  list(TRANSFORM files PREPEND "${prefix}")
  list(SORT files)
  file(REMOVE_RECURSE "${unpacked}")
  if(NOT kind IN_LIST kinds)
    list(APPEND problems "doc/inside.md's table of packages has no row for ${name}")
  elseif(NOT files STREQUAL files_${kind})
    set(extra ${files})
    list(REMOVE_ITEM extra ${files_${kind}})
    set(missing ${files_${kind}})
    list(REMOVE_ITEM missing ${files})
    list(JOIN extra ", " extra)
    list(JOIN missing ", " missing)
    list(APPEND problems
      "${name}, against doc/inside.md's table: holds too [${extra}], lacks [${missing}]")
  endif()
endforeach()
if(NOT packages)
  list(APPEND problems "no packages in ${PACKAGES_DIR}")
endif()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "the packages and the documents disagree:\n  ${problems}")
endif()
