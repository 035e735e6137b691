# Writes what an installed executable holds, from the link map of the link
# that made it (ld -Map): every archive member and object that the linker
# took from outside the project, grouped into the libraries they belong to.
#   setup-test.cdx.json   a CycloneDX 1.6 SBOM: the program, its SHA-256,
#                         each library with its version, licence, PURL, CPE
#                         and the Debian packages it came from
#   THIRD-PARTY-NOTICES   the same for people, with the licences' texts
# The owner and version of each file come from dpkg, never from a list kept
# here; a file that no package owns is listed with its hash and no version.
# Nothing of the machine goes in: file names, never their paths; the time is
# SOURCE_DATE_EPOCH's, or none; the serial number is derived from the rest.
#   cmake -D MAP=setup-test.map -D EXECUTABLE=bin/setup-test -D OUTPUT_DIR=doc
#         -D NAME=setup-test -D VERSION=<version> -D MACHINE=x86_64
#         -D PROJECT_LICENSE=MIT -P write-sbom.cmake
cmake_minimum_required(VERSION 3.25)

# What each library is upstream, known by the name of a file it is made of,
# or by the Debian source package of its files; which files the link used,
# and whose they are, come from the map and dpkg.
set(glibc_files "^(libc|libc_nonshared|libm|libmvec|libpthread|libdl|librt)[.]a$|^[SgMr]?crt[1in][.]o$")
set(glibc_upstream "glibc;LGPL-2.1-or-later;gnu:glibc;The GNU C Library")
set(libstdcxx_files "^lib(stdc[+][+]|supc[+][+])[.]a$")
set(libstdcxx_upstream "libstdc++;GPL-3.0-or-later WITH GCC-exception-3.1;gnu:gcc;\
The GNU C++ library, from GCC")
set(libgcc_files "^libgcc(_eh)?[.]a$|^crt(begin|end)[ST]?[.]o$|^crtfastmath[.]o$")
set(libgcc_upstream "libgcc;GPL-3.0-or-later WITH GCC-exception-3.1;gnu:gcc;\
GCC's low-level runtime library")
set(mingw_files "^lib(mingw32|mingwex|moldname|msvcrt|kernel32)[.]a$|^crt2u?[.]o$")
set(mingw_sources "^mingw-w64$")
set(mingw_upstream "mingw-w64-runtime;ZPL-2.1;;The mingw-w64 runtime: start-up code, \
libmingwex and the import libraries")
set(libraries glibc libstdcxx libgcc mingw)
# Where the texts of those licences are, on a Debian system.
set(licence_texts "LGPL-2.1-or-later=LGPL-2.1" "GPL-3.0-or-later=GPL-3")

# The files that the link took from outside the build: archives that gave
# it a member, and objects loaded whole.
file(STRINGS ${MAP} map_lines)
set(used)
foreach(line IN LISTS map_lines)
  if(line MATCHES "^(/.*[.]a)[(][^)]*[)]$")
    list(APPEND used ${CMAKE_MATCH_1})
  elseif(line MATCHES "^LOAD (/.*[.]o)$")
    list(APPEND used ${CMAKE_MATCH_1})
  endif()
endforeach()
set(files)
foreach(path IN LISTS used)
  file(REAL_PATH ${path} path)
  list(APPEND files ${path})
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)

# dpkg's answers: owning package, its version, its source and that version,
# its architecture.
find_program(DPKG_QUERY dpkg-query)
function(owner_of path variable)
  set(${variable} "" PARENT_SCOPE)
  if(NOT DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} --search ${path} OUTPUT_VARIABLE found
    RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT found MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  execute_process(COMMAND ${DPKG_QUERY} --show
    "--showformat=\${Version}\t\${source:Package}\t\${source:Version}\t\${Architecture}"
    ${package}
    OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    return()
  endif()
  string(REPLACE "\t" ";" fields "${fields}")
  set(${variable} ${package} ${fields} PARENT_SCOPE)
endfunction()

# Each file to its library, or to a component of its own.
set(components)
foreach(path IN LISTS files)
  get_filename_component(name ${path} NAME)
  file(SHA256 ${path} hash)
  owner_of(${path} owner)
  set(library)
  set(source)
  if(owner)
    list(GET owner 2 source)
  endif()
  foreach(candidate IN LISTS libraries)
    if(NOT library AND (name MATCHES "${${candidate}_files}"
        OR (DEFINED ${candidate}_sources AND source MATCHES "${${candidate}_sources}")))
      set(library ${candidate})
    endif()
  endforeach()
  if(NOT library)
    string(MAKE_C_IDENTIFIER "file_${name}" library)
    set(${library}_upstream "${name};;;")
  endif()
  if(NOT library IN_LIST components)
    list(APPEND components ${library})
    set(${library}_names)
    set(${library}_owners)
    set(${library}_hashes)
  endif()
  list(APPEND ${library}_names ${name})
  list(APPEND ${library}_hashes ${hash})
  if(owner)
    string(REPLACE ";" "|" owner "${owner}")
    list(APPEND ${library}_owners "${owner}")
  endif()
endforeach()

# JSON: text as a quoted string; a member of the JSON in variable set to a
# JSON value, or to text. Functions, not macros: a macro would read the
# backslashes of its arguments again.
function(quote variable text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()
function(json_set variable path value)
  string(JSON result SET "${${variable}}" ${path} "${value}")
  set(${variable} "${result}" PARENT_SCOPE)
endfunction()
function(json_text variable path text)
  quote(quoted "${text}")
  json_set(${variable} "${path}" "${quoted}")
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()
# Appends a {"name": ..., "value": ...} to the JSON array in variable.
function(json_add_property variable name value)
  quote(name "${name}")
  quote(value "${value}")
  string(JSON count LENGTH "${${variable}}")
  json_set(${variable} ${count} "{\"name\": ${name}, \"value\": ${value}}")
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()

# Debian's release, for the PURLs' distro qualifier.
set(distro)
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_id REGEX "^ID=")
  file(STRINGS /etc/os-release os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^ID=\"?([^\"]*)\"?$" "\\1" os_id "${os_id}")
  string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" os_version "${os_version}")
  if(os_id AND os_version)
    set(distro "${os_id}-${os_version}")
  endif()
endif()

# A licence (an SPDX id, or an expression) and a SHA-256, as CycloneDX
# lists them.
function(licences_of variable licence)
  quote(quoted "${licence}")
  if(licence MATCHES " ")
    set(${variable} "[{\"expression\": ${quoted}}]" PARENT_SCOPE)
  else()
    set(${variable} "[{\"license\": {\"id\": ${quoted}}}]" PARENT_SCOPE)
  endif()
endfunction()
function(hashes_of variable hash)
  set(${variable} "[{\"alg\": \"SHA-256\", \"content\": \"${hash}\"}]" PARENT_SCOPE)
endfunction()

set(bom "{}")
json_text(bom bomFormat CycloneDX)
json_text(bom specVersion 1.6)
json_set(bom version 1)
json_set(bom metadata "{}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
  json_text(bom "metadata;timestamp" ${now})
endif()
file(SHA256 ${EXECUTABLE} program_hash)
set(program "{}")
json_text(program type application)
json_text(program bom-ref ${NAME})
json_text(program name ${NAME})
json_text(program version ${VERSION})
licences_of(licences ${PROJECT_LICENSE})
json_set(program licenses "${licences}")
hashes_of(hashes ${program_hash})
json_set(program hashes "${hashes}")
json_text(program purl "pkg:generic/${NAME}@${VERSION}?arch=${MACHINE}")
json_set(bom "metadata;component" "${program}")
json_set(bom components "[]")

set(notices "${NAME} ${VERSION} (${MACHINE}): what its executable holds

${NAME} itself is under the ${PROJECT_LICENSE} licence: see LICENSE. Its executable was
linked statically with the libraries below, which are inside it.
${NAME}.cdx.json says the same as a CycloneDX SBOM. The executable's SHA-256:
${program_hash}
")
set(dependencies)
set(index 0)
set(licences_used)
foreach(library IN LISTS components)
  list(GET ${library}_upstream 0 upstream_name)
  list(GET ${library}_upstream 1 licence)
  list(GET ${library}_upstream 2 cpe_product)
  list(GET ${library}_upstream 3 what)
  list(JOIN ${library}_names ", " names)
  set(component "{}")
  json_text(component type library)
  json_text(component bom-ref "${upstream_name}")
  json_text(component name "${upstream_name}")
  quote(quoted "${upstream_name}")
  list(APPEND dependencies "${quoted}")
  set(properties "[]")
  set(version)
  set(from)
  list(LENGTH ${library}_owners owned)
  list(LENGTH ${library}_names all)
  if(owned EQUAL all)
    # Every file owned by a package: the first gives the version.
    list(GET ${library}_owners 0 owner)
    string(REPLACE "|" ";" owner "${owner}")
    list(GET owner 0 package)
    list(GET owner 1 package_version)
    list(GET owner 2 source)
    list(GET owner 3 source_version)
    list(GET owner 4 package_arch)
    string(REGEX REPLACE "^([0-9]+:)?([^-+~]+).*" "\\2" version "${package_version}")
    json_text(component version "${version}")
    string(REGEX REPLACE ":.*" "" package_name ${package})
    string(REPLACE "+" "%2B" purl_name "${package_name}")
    string(REPLACE "+" "%2B" purl_version "${package_version}")
    string(REPLACE ":" "%3A" purl_version "${purl_version}")
    set(purl "pkg:deb/debian/${purl_name}@${purl_version}?arch=${package_arch}")
    if(distro)
      string(APPEND purl "&distro=${distro}")
    endif()
    json_text(component purl "${purl}&upstream=${source}")
    set(packages ${${library}_owners})
    list(REMOVE_DUPLICATES packages)  # one entry a file
    foreach(entry IN LISTS packages)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 entry_package)
      list(GET entry 1 entry_version)
      list(GET entry 2 entry_source)
      list(GET entry 3 entry_source_version)
      json_add_property(properties debian:package "${entry_package} ${entry_version}")
      json_add_property(properties debian:source "${entry_source} ${entry_source_version}")
    endforeach()
    set(from "from Debian's ${package} ${package_version}, source package ${source} ${source_version}\n  (apt-get source ${source}=${source_version})")
  else()
    set(unknown "version unknown: no package manager here says which package owns ${names}")
    if(what)
      set(what "${what}; ${unknown}")
    else()
      set(what "${unknown}")
    endif()
  endif()
  if(what)
    json_text(component description "${what}")
  endif()
  if(licence)
    licences_of(licences "${licence}")
    json_set(component licenses "${licences}")
    list(APPEND licences_used "${licence}")
  endif()
  if(cpe_product AND version)
    json_text(component cpe "cpe:2.3:a:${cpe_product}:${version}:*:*:*:*:*:*:*")
  endif()
  list(LENGTH ${library}_names count)
  if(count EQUAL 1)
    list(GET ${library}_hashes 0 hash)
    hashes_of(hashes ${hash})
    json_set(component hashes "${hashes}")
  endif()
  foreach(name hash IN ZIP_LISTS ${library}_names ${library}_hashes)
    json_add_property(properties setup-test:linked-file "${name} sha256:${hash}")
  endforeach()
  json_set(component properties "${properties}")
  json_set(bom "components;${index}" "${component}")
  math(EXPR index "${index} + 1")

  string(APPEND notices "\n${upstream_name}")
  if(version)
    string(APPEND notices " ${version}")
  endif()
  if(licence)
    string(APPEND notices ", ${licence}")
  endif()
  if(what)
    string(APPEND notices "\n  ${what}")
  endif()
  string(APPEND notices "\n  linked from: ${names}\n")
  if(from)
    string(APPEND notices "  ${from}\n")
  endif()
endforeach()
list(JOIN dependencies ", " dependencies)
quote(quoted "${NAME}")
json_set(bom dependencies "[{\"ref\": ${quoted}, \"dependsOn\": [${dependencies}]}]")

# The serial number: a name-based UUID of everything else.
string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${bom}" TYPE SHA1)
json_text(bom serialNumber "urn:uuid:${serial}")
file(WRITE ${OUTPUT_DIR}/${NAME}.cdx.json "${bom}\n")

# For people: what the LGPL asks of a program that holds the C library, and
# the licences' texts, from this system's copies.
if("LGPL-2.1-or-later" IN_LIST licences_used)
  string(APPEND notices "
The GNU C Library is linked into this program statically, as LGPL-2.1
section 6 allows: the library is inside the executable, and its source is the
Debian source package named above. The program's own source is available,
under the ${PROJECT_LICENSE} licence, from the same place as this package, with the
instructions (README, \"From source\") to build it again and so relink it with
a modified C library.
")
endif()
list(REMOVE_DUPLICATES licences_used)
string(REGEX MATCHALL "[A-Za-z0-9.+-]+-or-later" licence_ids "${licences_used}")
foreach(pair IN LISTS licence_texts)
  string(REGEX REPLACE "=.*" "" licence "${pair}")
  string(REGEX REPLACE ".*=" "" file_name "${pair}")
  if(licence IN_LIST licence_ids AND EXISTS /usr/share/common-licenses/${file_name})
    file(READ /usr/share/common-licenses/${file_name} text)
    string(APPEND notices "\n\n==== ${licence}: the text of the licence\n\n${text}")
  endif()
endforeach()
set(copied)  # the copyright files' hashes: packages of one source share one
foreach(library IN LISTS components)
  foreach(entry IN LISTS ${library}_owners)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    string(REGEX REPLACE ":.*" "" package "${package}")
    set(copyright /usr/share/doc/${package}/copyright)
    set(hash)
    if(EXISTS ${copyright})
      file(SHA256 ${copyright} hash)
    endif()
    if(hash AND NOT hash IN_LIST copied)
      list(APPEND copied ${hash})
      file(READ ${copyright} text)
      string(APPEND notices "\n\n==== ${package}: its copyright file, with the\
 licences of what it ships\n\n${text}")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUTPUT_DIR}/THIRD-PARTY-NOTICES "${notices}")
# Installed files' mode, whatever the umask.
file(CHMOD ${OUTPUT_DIR}/${NAME}.cdx.json ${OUTPUT_DIR}/THIRD-PARTY-NOTICES
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
