# Writes what the built executable holds and needs:
#   - inside it: every archive member and object that the link took from
#     outside the project, read off the link's map (GNU ld's, gold's or
#     lld's -Map); the script stops, saying so, when the map names none;
#   - needed at run time (a dynamic link): each shared library in its
#     DT_NEEDED entries, found where the compiler finds it;
# grouped into the libraries they belong to, into OUTPUT_DIR:
#   setup-test.cdx.json   a CycloneDX 1.6 SBOM: the program, its SHA-256,
#                         each library with its version, licence, PURL, CPE
#                         (where one exists) and the Debian packages it came
#                         from, marked as inside the executable or needed
#   THIRD-PARTY-NOTICES   the same for people, with the licences' texts
#   debian-sources        the Debian source package of each library, "name
#                         version" a line, for cmake/release-files.cmake
# Run at build time by cmake/sbom.cmake, whose INPUTS file sets the rest:
#   cmake -D INPUTS=<build>/sbom/inputs.cmake -D OUTPUT_DIR=<folder> -P write-sbom.cmake
# or with each of those as -D NAME=VALUE instead of INPUTS:
#   MAP=setup-test.map EXECUTABLE=setup-test NAME=setup-test VERSION=<version>
#   MACHINE=x86_64 PROJECT_LICENSE=MIT
#   SBOM_PATH=<where the SBOM is installed, as users see it>
#   SOURCE_TARBALL=<the release's name of the source> [TRIAL=<mark>]
#   [COMMIT_FILE=<a file holding "<git commit>[ modified]", or nothing>]
#   [DISTRO=<the PURLs' distro qualifier, debian-12>]
#   [SOURCE_DATE_EPOCH=<the SBOM's time>] [READELF=readelf CXX=c++ CXX_FLAGS=...]
#   [WINDOWS_TEXT=ON]
# WINDOWS_TEXT: the notices as Windows's tools read text, THIRD-PARTY-NOTICES.txt
# with CR LF line ends, naming LICENSE.txt.
# READELF reads an ELF executable's DT_NEEDED; CXX (with CXX_FLAGS, the
# target among them) finds the libraries named there.
# The owner and version of each file come from dpkg, never from a list kept
# here; a file that no package owns is listed with its hash and no version.
# Nothing of the machine goes in: file names, never their paths; the time is
# SOURCE_DATE_EPOCH's, or none; the serial number is derived from the rest.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/json-text.cmake)  # quote(), purl_encoded()
if(INPUTS)
  include(${INPUTS})
endif()
set(COMMIT)
if(COMMIT_FILE)
  file(READ ${COMMIT_FILE} COMMIT)
endif()
set(notices THIRD-PARTY-NOTICES)
set(licence_file LICENSE)
if(WINDOWS_TEXT)
  set(notices THIRD-PARTY-NOTICES.txt)
  set(licence_file LICENSE.txt)
endif()

# What each library is upstream, known by the name of a file it is made of
# (archives, start files, shared libraries), or by the Debian source package
# of its files; a file of a name that a library knows, but from a source
# package that the library excludes, is not its (RISC-V's crti.o and crtn.o
# are GCC's, where other architectures take glibc's). "cpe" is the vendor:product of the library in NVD's CPE
# dictionary: GNU's glibc and GCC have one; the mingw-w64 runtime and
# LLVM's libc++ have none of their own, and get none.
set(known_libraries [=[[
  {"name": "glibc", "licence": "LGPL-2.1-or-later", "cpe": "gnu:glibc",
   "about": "The GNU C Library", "excluded_sources": "^gcc-[0-9]+$",
   "files": "^(libc|libc_nonshared|libm|libmvec|libpthread|libdl|librt)[.]a$|^[SgMr]?crt[1in][.]o$|^(libc|libm|libmvec|libpthread|libdl|librt)[.]so[.][0-9]+$|^ld-linux[^/]*[.]so[.][0-9]+$"},
  {"name": "libstdc++", "licence": "GPL-3.0-or-later WITH GCC-exception-3.1", "cpe": "gnu:gcc",
   "about": "The GNU C++ library, from GCC",
   "files": "^lib(stdc[+][+]|supc[+][+])[.]a$|^libstdc[+][+][.]so[.0-9]+$"},
  {"name": "libgcc", "licence": "GPL-3.0-or-later WITH GCC-exception-3.1", "cpe": "gnu:gcc",
   "about": "GCC's low-level runtime library",
   "files": "^libgcc(_eh)?[.]a$|^crt(begin|end)[ST]?[.]o$|^crtfastmath[.]o$|^libgcc_s[.]so[.0-9]+$",
   "sources": "^gcc-[0-9]+$"},
  {"name": "libc++", "licence": "Apache-2.0 WITH LLVM-exception", "cpe": "",
   "about": "LLVM's C++ library, with libc++abi",
   "files": "^lib(c[+][+]|c[+][+]abi|unwind)[.](a|so[.0-9]+)$"},
  {"name": "mingw-w64-runtime", "licence": "ZPL-2.1", "cpe": "",
   "about": "The mingw-w64 runtime: start-up code, libmingwex and the import libraries",
   "files": "^lib(mingw32|mingwex|moldname|msvcrt|kernel32)[.]a$|^crt2u?[.]o$",
   "sources": "^mingw-w64$"}
]]=])
# Where the texts of those licences are, on a Debian system; the others'
# are in the packages' copyright files, which the notices copy too.
set(licence_texts "LGPL-2.1-or-later=LGPL-2.1" "GPL-3.0-or-later=GPL-3" "Apache-2.0=Apache-2.0")

# A member of a JSON value, or "" where it has none.
function(json_get variable json)
  string(JSON value ERROR_VARIABLE missing GET "${json}" ${ARGN})
  if(missing)
    set(value "")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# A member of the JSON in variable set to a JSON value, or to text.
# Functions, not macros: a macro would read the backslashes of its
# arguments again.
function(json_set variable path value)
  string(JSON result SET "${${variable}}" ${path} "${value}")
  set(${variable} "${result}" PARENT_SCOPE)
endfunction()
function(json_text variable path text)
  quote(quoted "${text}")
  json_set(${variable} "${path}" "${quoted}")
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()
# Appends a JSON value to the JSON array in variable.
function(json_append variable value)
  string(JSON count LENGTH "${${variable}}")
  json_set(${variable} ${count} "${value}")
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()
function(json_add_property variable name value)
  quote(name "${name}")
  quote(value "${value}")
  json_append(${variable} "{\"name\": ${name}, \"value\": ${value}}")
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()

# The files that the link took from outside the build, inside the
# executable: archives that gave it a member (GNU ld and gold write
# "archive(member)" at a line's start, lld after the addresses), and
# objects loaded whole ("LOAD /path.o", gold's and lld's input sections).
# The build's own objects are relative, or in the map's folder.
function(linked_files variable)
  get_filename_component(build_dir "${MAP}" DIRECTORY)
  file(REAL_PATH "${build_dir}" build_dir)
  file(STRINGS "${MAP}" lines REGEX "/[^ \t():]+[.](a[(]|o(:|$))")
  # The map names an archive once for every member taken: each name is
  # kept once, as it comes, so that the list stays short.
  set(named)
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "(^|[ \t])/[^ \t():]+[.]a[(]" archives "${line}")
    string(REGEX MATCHALL "(^|[ \t])/[^ \t():]+[.]o(:|$)" objects "${line}")
    foreach(path IN LISTS archives objects)
      string(REGEX REPLACE "^[ \t]|[(:]$" "" path "${path}")
      if(NOT path IN_LIST named)
        list(APPEND named "${path}")
      endif()
    endforeach()
  endforeach()
  set(paths)
  foreach(path IN LISTS named)
    file(REAL_PATH "${path}" path)
    string(FIND "${path}" "${build_dir}/" in_build)
    if(NOT in_build EQUAL 0)
      list(APPEND paths "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  list(SORT paths)
  if(NOT paths)
    message(FATAL_ERROR "${MAP} names no archive member and no object from outside the build: "
      "this script reads the maps of GNU ld, gold and lld (-Map), and can't tell what the "
      "link put into the executable. Link with one of them to install with an SBOM.")
  endif()
  set(${variable} "${paths}" PARENT_SCOPE)
endfunction()

# The shared libraries that an ELF executable needs (DT_NEEDED), where the
# compiler finds them, as the link found them.
function(needed_files variable)
  set(paths)
  if(READELF)
    execute_process(COMMAND "${READELF}" -d "${EXECUTABLE}" OUTPUT_VARIABLE dynamic
      RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
      message(FATAL_ERROR "${READELF} can't read ${EXECUTABLE}: ${error}")
    endif()
    string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
    separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
    foreach(entry IN LISTS needed)
      string(REGEX REPLACE "^Shared library: \\[|\\]$" "" soname "${entry}")
      execute_process(COMMAND "${CXX}" ${flags} -print-file-name=${soname}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${EXECUTABLE} needs ${soname}, which ${CXX} does not find: "
          "the SBOM can't say which library that is.")
      endif()
      file(REAL_PATH "${path}" path)
      list(APPEND paths "${path}")
    endforeach()
  endif()
  set(${variable} "${paths}" PARENT_SCOPE)
endfunction()

# The package that owns each of paths as dpkg says, in one query for all
# (dpkg-query reads every package's file list each time it runs): sets the
# global property dpkg:<path> to "package;version;source;source_version;
# arch", where dpkg knows the file.
find_program(DPKG_QUERY dpkg-query)
function(query_owners paths)
  if(NOT DPKG_QUERY OR NOT paths)
    return()
  endif()
  # With /lib a link to /usr/lib, dpkg knows a file by the path that its
  # package ships, which may be the /lib one.
  set(asked)
  foreach(path IN LISTS paths)
    string(REGEX REPLACE "^/usr(/lib)" "\\1" unmerged "${path}")
    list(APPEND asked "${path}")
    if(NOT unmerged STREQUAL path AND EXISTS "${unmerged}")
      list(APPEND asked "${unmerged}")
    endif()
  endforeach()
  execute_process(COMMAND ${DPKG_QUERY} --search ${asked} OUTPUT_VARIABLE found ERROR_QUIET)
  string(REPLACE "\n" ";" found "${found}")
  set(packages)
  foreach(line IN LISTS found)
    # "package: path", one package only (not "a, b: path", nor a diversion).
    if(line MATCHES "^([^:, ]+(:[a-z0-9]+)?): (/.*)$")
      set(package ${CMAKE_MATCH_1})
      string(REGEX REPLACE "^/lib/" "/usr/lib/" merged "${CMAKE_MATCH_3}")
      foreach(path IN ITEMS "${CMAKE_MATCH_3}" "${merged}")
        get_property(known GLOBAL PROPERTY "dpkg_owner:${path}" SET)
        if(NOT known)
          set_property(GLOBAL PROPERTY "dpkg_owner:${path}" ${package})
        endif()
      endforeach()
      list(APPEND packages ${package})
    endif()
  endforeach()
  if(NOT packages)
    return()
  endif()
  list(REMOVE_DUPLICATES packages)
  execute_process(COMMAND ${DPKG_QUERY} --show "--showformat=\${binary:Package}\t\${Version}\t\${source:Package}\t\${source:Version}\t\${Architecture}\n"
    ${packages} OUTPUT_VARIABLE shown ERROR_QUIET)
  string(REPLACE "\n" ";" shown "${shown}")
  foreach(line IN LISTS shown)
    string(REPLACE "\t" ";" fields "${line}")
    list(POP_FRONT fields package)
    set_property(GLOBAL PROPERTY "dpkg_fields:${package}" "${fields}")
  endforeach()
  foreach(path IN LISTS paths)
    get_property(package GLOBAL PROPERTY "dpkg_owner:${path}")
    # --show's ${binary:Package} names a package as --search does.
    get_property(fields GLOBAL PROPERTY "dpkg_fields:${package}")
    if(package AND fields)
      set_property(GLOBAL PROPERTY "dpkg:${path}" ${package} ${fields})
    endif()
  endforeach()
endfunction()

# A file as a record: its name, SHA-256, whether it is inside the
# executable, its library, and the package that owns it as dpkg says
# (query_owners(); package, version, source, source_version, arch; none
# without dpkg).
function(describe_file variable path inside)
  get_filename_component(name "${path}" NAME)
  file(SHA256 "${path}" hash)
  set(record "{}")
  json_text(record file "${name}")
  json_text(record hash "${hash}")
  json_set(record inside "${inside}")
  set(source)
  get_property(fields GLOBAL PROPERTY "dpkg:${path}")
  if(fields)
    list(GET fields 2 source)
    set(names package version source source_version arch)
    foreach(field value IN ZIP_LISTS names fields)
      json_text(record ${field} "${value}")
    endforeach()
  endif()
  # Its library: the first whose files or source packages match; else the
  # file is a library of its own.
  set(library "${name}")
  string(JSON count LENGTH "${known_libraries}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    json_get(files "${known_libraries}" ${index} files)
    json_get(sources "${known_libraries}" ${index} sources)
    json_get(excluded "${known_libraries}" ${index} excluded_sources)
    if(excluded AND source MATCHES "${excluded}")
      continue()
    elseif(name MATCHES "${files}" OR (sources AND source MATCHES "${sources}"))
      json_get(library "${known_libraries}" ${index} name)
      break()
    endif()
  endforeach()
  json_text(record library "${library}")
  set(${variable} "${record}" PARENT_SCOPE)
endfunction()

# What upstream says of a library: its entry in known_libraries, or {}.
function(upstream_of variable library)
  set(entry "{}")
  string(JSON count LENGTH "${known_libraries}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    json_get(name "${known_libraries}" ${index} name)
    if(name STREQUAL library)
      string(JSON entry GET "${known_libraries}" ${index})
    endif()
  endforeach()
  set(${variable} "${entry}" PARENT_SCOPE)
endfunction()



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

# One library's files, inside the executable or needed by it, as a
# CycloneDX component (into component) and a paragraph of the notices
# (into notice). records: a JSON array of describe_file()'s records.
function(component_of component_variable notice_variable records)
  string(JSON count LENGTH "${records}")
  math(EXPR last "${count} - 1")
  string(JSON first GET "${records}" 0)
  json_get(library "${first}" library)
  json_get(inside "${first}" inside)
  upstream_of(upstream "${library}")
  json_get(licence "${upstream}" licence)
  json_get(cpe "${upstream}" cpe)
  json_get(about "${upstream}" about)

  set(component "{}")
  json_text(component type library)
  if(inside)
    json_text(component bom-ref "${library}")
    set(linkage "static: inside the executable")
    set(file_property setup-test:linked-file)
    set(files_are "inside it")
  else()
    json_text(component bom-ref "${library} (run time)")
    set(linkage "dynamic: needed at run time, not inside the executable")
    set(file_property setup-test:needed-file)
    set(files_are "needed at run time, not inside it")
  endif()
  json_text(component name "${library}")

  # Every file owned by a package: the first gives the version and PURL,
  # each package is named once.
  set(names)
  set(owned 0)
  set(packages)
  foreach(index RANGE ${last})
    string(JSON record GET "${records}" ${index})
    json_get(name "${record}" file)
    list(APPEND names "${name}")
    json_get(package "${record}" package)
    if(package)
      math(EXPR owned "${owned} + 1")
      json_get(package_version "${record}" version)
      json_get(source "${record}" source)
      json_get(source_version "${record}" source_version)
      list(APPEND packages "${package} ${package_version}|${source} ${source_version}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN names ", " listed)

  set(version)
  set(from)
  if(owned EQUAL count)
    json_get(package "${first}" package)
    json_get(package_version "${first}" version)
    json_get(source "${first}" source)
    json_get(source_version "${first}" source_version)
    json_get(arch "${first}" arch)
    string(REGEX REPLACE "^([0-9]+:)?([^-+~]+).*" "\\2" version "${package_version}")
    json_text(component version "${version}")
    string(REGEX REPLACE ":.*" "" package_name "${package}")
    purl_encoded(purl_name "${package_name}")
    purl_encoded(purl_version "${package_version}")
    set(purl "pkg:deb/debian/${purl_name}@${purl_version}?arch=${arch}")
    if(DISTRO)
      string(APPEND purl "&distro=${DISTRO}")
    endif()
    # The source package, and its version where it isn't the binary's (a
    # binNMU, for one).
    set(upstream "${source}")
    if(NOT source_version STREQUAL package_version)
      set(upstream "${source}@${source_version}")
    endif()
    purl_encoded(upstream "${upstream}")
    json_text(component purl "${purl}&upstream=${upstream}")
    set(from "from Debian's ${package} ${package_version}, source package ${source} ${source_version}\n  (apt-get source ${source}=${source_version})")
  else()
    set(unknown "version unknown: no package manager here says which package owns ${listed}")
    if(about)
      set(about "${about}; ${unknown}")
    else()
      set(about "${unknown}")
    endif()
  endif()
  if(inside)
    json_text(component description "${about}")
  else()
    json_text(component description "${about}; needed at run time, not inside the executable")
  endif()
  if(licence)
    licences_of(licences "${licence}")
    json_set(component licenses "${licences}")
  endif()
  if(cpe AND version)
    json_text(component cpe "cpe:2.3:a:${cpe}:${version}:*:*:*:*:*:*:*")
  endif()
  if(count EQUAL 1)
    json_get(hash "${first}" hash)
    hashes_of(hashes "${hash}")
    json_set(component hashes "${hashes}")
  endif()

  set(properties "[]")
  json_add_property(properties setup-test:linkage "${linkage}")
  foreach(entry IN LISTS packages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 source)
    json_add_property(properties debian:package "${package}")
    json_add_property(properties debian:source "${source}")
    set_property(GLOBAL APPEND PROPERTY debian_sources "${source}")
  endforeach()
  foreach(index RANGE ${last})
    string(JSON record GET "${records}" ${index})
    json_get(name "${record}" file)
    json_get(hash "${record}" hash)
    json_add_property(properties ${file_property} "${name} sha256:${hash}")
  endforeach()
  json_set(component properties "${properties}")

  set(notice "\n${library}")
  if(version)
    string(APPEND notice " ${version}")
  endif()
  if(licence)
    string(APPEND notice ", ${licence}")
  endif()
  string(APPEND notice "\n  ${about}\n  ${files_are}: ${listed}\n")
  if(from)
    string(APPEND notice "  ${from}\n")
  endif()
  set(${component_variable} "${component}" PARENT_SCOPE)
  set(${notice_variable} "${notice}" PARENT_SCOPE)
endfunction()

# The program itself, as the SBOM's metadata.
function(program_of variable hash)
  set(program "{}")
  json_text(program type application)
  json_text(program bom-ref "${NAME}")
  json_text(program name "${NAME}")
  json_text(program version "${VERSION}")
  licences_of(licences "${PROJECT_LICENSE}")
  json_set(program licenses "${licences}")
  hashes_of(hashes "${hash}")
  json_set(program hashes "${hashes}")
  json_text(program purl "pkg:generic/${NAME}@${VERSION}?arch=${MACHINE}")
  if(COMMIT MATCHES "^([0-9a-f]+)( modified)?$")
    set(tree clean)
    if(CMAKE_MATCH_2)
      set(tree modified)
    endif()
    set(properties "[]")
    json_add_property(properties setup-test:git-commit ${CMAKE_MATCH_1})
    json_add_property(properties setup-test:git-tree ${tree})
    json_set(program properties "${properties}")
  endif()
  set(${variable} "${program}" PARENT_SCOPE)
endfunction()

# The texts that the notices end with: what the LGPL asks of a program that
# holds the C library (holds_libc: libc.a is inside it), the texts of the
# licences used, and each package's copyright file (packages of one source
# share one: each text once).
function(licence_texts_of variable records licences_used holds_libc)
  set(texts)
  if(holds_libc)
    # The C library's Debian source package, as its .dsc is named.
    set(dsc "the Debian source package")
    string(JSON count LENGTH "${records}")
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON record GET "${records}" ${index})
      json_get(file "${record}" file)
      json_get(source "${record}" source)
      json_get(source_version "${record}" source_version)
      if(file STREQUAL "libc.a" AND source AND source_version)
        string(REGEX REPLACE "^[0-9]+:" "" source_version "${source_version}")
        set(dsc "${source}_${source_version}.dsc")
      endif()
    endforeach()
    string(APPEND texts "
The GNU C Library is linked into this program statically, as LGPL-2.1
section 6 allows: the library is inside the executable, and its source is the
Debian source package named above. Each release of this program carries that
source beside its packages:
  ${dsc}, and the files that it lists;
and the program's own source, under the ${PROJECT_LICENSE} licence:
  ${SOURCE_TARBALL},
with the instructions (README, \"From source\") to build it again and so
relink it with a modified C library.
")
    if(TRIAL)
      string(APPEND texts "This build is a trial, not a release: it may come without the C
library's source (${TRIAL}).
")
    endif()
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9.+-]+" licence_ids "${licences_used}")
  foreach(pair IN LISTS licence_texts)
    string(REGEX REPLACE "=.*" "" licence "${pair}")
    string(REGEX REPLACE ".*=" "" file_name "${pair}")
    if(licence IN_LIST licence_ids AND EXISTS /usr/share/common-licenses/${file_name})
      file(READ /usr/share/common-licenses/${file_name} text)
      string(APPEND texts "\n\n==== ${licence}: the text of the licence\n\n${text}")
    endif()
  endforeach()
  set(copied)
  string(JSON count LENGTH "${records}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON record GET "${records}" ${index})
    json_get(package "${record}" package)
    string(REGEX REPLACE ":.*" "" package "${package}")
    set(copyright /usr/share/doc/${package}/copyright)
    if(package AND EXISTS ${copyright})
      file(SHA256 ${copyright} hash)
      if(NOT hash IN_LIST copied)
        list(APPEND copied ${hash})
        file(READ ${copyright} text)
        string(APPEND texts "\n\n==== ${package}: its copyright file, with the\
 licences of what it ships\n\n${text}")
      endif()
    endif()
  endforeach()
  set(${variable} "${texts}" PARENT_SCOPE)
endfunction()

# Each file as a record (describe_file()), what is inside first: a JSON array.
function(records_of variable inside_paths needed_paths)
  query_owners("${inside_paths};${needed_paths}")
  set(records "[]")
  foreach(inside IN ITEMS true false)
    if(inside)
      set(paths "${inside_paths}")
    else()
      set(paths "${needed_paths}")
    endif()
    foreach(path IN LISTS paths)
      describe_file(record "${path}" ${inside})
      json_append(records "${record}")
    endforeach()
  endforeach()
  set(${variable} "${records}" PARENT_SCOPE)
endfunction()

# The libraries that the records make up, each inside or needed, as the
# records of each: a list of JSON arrays, in the order of the records.
function(libraries_of variable records)
  set(groups)
  string(JSON count LENGTH "${records}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON record GET "${records}" ${index})
    json_get(library "${record}" library)
    json_get(inside "${record}" inside)
    string(MAKE_C_IDENTIFIER "${library}_${inside}" group)
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(members_${group} "[]")
    endif()
    json_append(members_${group} "${record}")
  endforeach()
  set(libraries)
  foreach(group IN LISTS groups)
    string(REPLACE ";" "\\;" members "${members_${group}}")
    list(APPEND libraries "${members}")
  endforeach()
  set(${variable} "${libraries}" PARENT_SCOPE)
endfunction()

# setup-test.cdx.json: the program, and its libraries' components (a JSON
# array).
function(write_sbom components program_hash)
  set(bom "{}")
  json_text(bom bomFormat CycloneDX)
  json_text(bom specVersion 1.6)
  json_set(bom version 1)
  json_set(bom metadata "{}")
  if(NOT "${SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
    string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
    json_text(bom "metadata;timestamp" ${now})
  endif()
  program_of(program "${program_hash}")
  json_set(bom "metadata;component" "${program}")
  json_set(bom components "${components}")
  # The program depends on every library; each library, as CycloneDX asks
  # of a component without dependencies, on nothing.
  set(refs "[]")
  set(libraries "[]")
  string(JSON count LENGTH "${components}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    json_get(ref "${components}" ${index} bom-ref)
    quote(ref "${ref}")
    json_append(refs "${ref}")
    json_append(libraries "{\"ref\": ${ref}, \"dependsOn\": []}")
  endforeach()
  quote(program_ref "${NAME}")
  set(dependencies "[{\"ref\": ${program_ref}, \"dependsOn\": ${refs}}]")
  foreach(index RANGE ${last})
    string(JSON library GET "${libraries}" ${index})
    json_append(dependencies "${library}")
  endforeach()
  json_set(bom dependencies "${dependencies}")
  # The serial number: a name-based UUID of everything else.
  string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${bom}" TYPE SHA1)
  json_text(bom serialNumber "urn:uuid:${serial}")
  file(WRITE ${OUTPUT_DIR}/${NAME}.cdx.json "${bom}\n")
endfunction()

# THIRD-PARTY-NOTICES: the same for people (the libraries' paragraphs),
# and the licences' texts. needs: whether the program needs shared
# libraries at run time.
function(write_notices paragraphs program_hash needs texts)
  set(title holds)
  set(held "Its executable was linked statically with the libraries below,
which are inside it.")
  if(needs)
    set(title "holds and needs")
    set(held "Its executable holds what is marked \"inside it\" below, linked in
statically, and needs what is marked \"needed at run time\", which is not
inside it: the system that runs it provides those libraries.")
  endif()
  # Where the SBOM is, as seen from these notices: beside them, or in its
  # folder below the prefix, which the .deb and the .rpm install into /usr.
  string(REGEX REPLACE "^[.]/" "" sbom_path "${SBOM_PATH}")
  if(sbom_path MATCHES "/")
    set(sbom_path "${sbom_path}, below the folder that holds bin/ (/usr for the .deb and the .rpm),")
  else()
    set(sbom_path "${sbom_path}, beside this file,")
  endif()
  set(text "\
${NAME} ${VERSION} (${MACHINE}): what its executable ${title}

${NAME} itself is under the ${PROJECT_LICENSE} licence: see ${licence_file}.
${held}
${sbom_path}
says the same as a CycloneDX SBOM. The executable's SHA-256:
${program_hash}
${paragraphs}${texts}")
  if(WINDOWS_TEXT)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${OUTPUT_DIR}/${notices} "${text}")
endfunction()

# The steps.
needed_files(needed_paths)
linked_files(inside_paths)
records_of(records "${inside_paths}" "${needed_paths}")
libraries_of(libraries "${records}")
set(components "[]")
set(paragraphs)
set(licences_used)
foreach(members IN LISTS libraries)
  component_of(component paragraph "${members}")
  json_append(components "${component}")
  string(APPEND paragraphs "${paragraph}")
  string(JSON first GET "${members}" 0)
  json_get(library "${first}" library)
  upstream_of(upstream "${library}")
  json_get(licence "${upstream}" licence)
  list(APPEND licences_used "${licence}")
endforeach()
file(SHA256 "${EXECUTABLE}" program_hash)
write_sbom("${components}" ${program_hash})
set(holds_libc OFF)
if(inside_paths MATCHES "/libc[.]a(;|$)")
  set(holds_libc ON)
endif()
licence_texts_of(texts "${records}" "${licences_used}" ${holds_libc})
set(needs OFF)
if(needed_paths)
  set(needs ON)
endif()
write_notices("${paragraphs}" ${program_hash} ${needs} "${texts}")
get_property(sources GLOBAL PROPERTY debian_sources)
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources "\n" sources)
if(sources)
  string(APPEND sources "\n")
endif()
file(WRITE ${OUTPUT_DIR}/debian-sources "${sources}")
