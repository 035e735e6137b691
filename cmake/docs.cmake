# The documents' copies of facts whose home is elsewhere, each in a marked
# region of README.md, <!-- NAME -->text<!-- /NAME -->, generated from its
# home: the targets' names (platforms.txt), the toolchains' versions on
# each Debian release (debian-releases.txt, whose row for the release it
# runs on it holds to the packages installed), the shells that the pause is
# tested under (SETUP_TEST_SHELLS in tests/CMakeLists.txt, and the one that
# the presets give the other builds, CMakePresets.json) and the tools that
# the pause runs (cmake/pause-tools.cmake), the prompt as the script
# writes it, and in release regions the release's version and names
# (project() and CHANGELOG.md: cmake/release-regions.cmake). The manual page, whose roff has no such regions, is checked
# instead: its description and its terminal example show that prompt.
#
# Without CHECK it writes each region afresh; with CHECK (the lint test) it
# changes nothing and fails naming each stale region, and the command that
# refreshes them. A region's text may be wrapped: spaces and line ends are
# one.
#   cmake -D SOURCE_DIR=... [-D CHECK=ON] -P docs.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)  # -D SOURCE_DIR=. too
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shells.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pause-tools.cmake)
set(problems)

# "`a`, `b` and `c`" (QUOTED) or "a, b and c" of a list; with COMMAS, no "and".
function(prose variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QUOTED;COMMAS" "" "")
  set(items)
  foreach(item IN LISTS arg_UNPARSED_ARGUMENTS)
    if(arg_QUOTED)
      set(item "`${item}`")
    endif()
    list(APPEND items "${item}")
  endforeach()
  list(POP_BACK items last)
  list(JOIN items ", " text)
  if(NOT items)
    set(text "${last}")
  elseif(arg_COMMAS)
    set(text "${text}, ${last}")
  else()
    set(text "${text} and ${last}")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The regions' texts, region_<name>.

# The Linux targets but the x86_64 one, which README names in its examples.
set(debian)
set(rpm)
set(archlinux)
set(processor)
platform_column(presets preset)
foreach(preset IN LISTS presets)
  platform_row(row preset ${preset})
  if(row_system STREQUAL Linux AND row_emulator)
    list(APPEND debian ${row_debian})
    list(APPEND rpm ${row_rpm})
    list(APPEND archlinux ${row_archlinux})  # none where it is "-"
    list(APPEND processor ${row_processor})
  endif()
endforeach()
prose(region_foreign-architectures COMMAS ${debian})
prose(region_deb-architectures QUOTED COMMAS ${debian})
prose(region_rpm-architectures QUOTED COMMAS ${rpm})
prose(region_archlinux-architectures QUOTED COMMAS ${archlinux})
prose(region_uname-architectures QUOTED COMMAS ${processor})

# The toolchains' versions on each Debian release: debian-releases.txt,
# the current stable first, as "14 on Debian 13, 12 on Debian 12" (gcc)
# or "19, 14" (the others, after the first has named the releases).
file(STRINGS ${SOURCE_DIR}/debian-releases.txt lines REGEX "^[^#]")
list(POP_FRONT lines header)
string(REGEX REPLACE " +" ";" columns "${header}")
set(releases)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(GET fields 0 debian)
  list(APPEND releases ${debian})
  foreach(column IN LISTS columns)
    list(FIND columns ${column} index)
    list(GET fields ${index} release_${debian}_${column})
  endforeach()
endforeach()
foreach(column gcc clang mingw wine)
  set(named)
  set(bare)
  foreach(debian IN LISTS releases)
    list(APPEND named "${release_${debian}_${column}} on Debian ${debian}")
    list(APPEND bare "${release_${debian}_${column}}")
  endforeach()
  list(JOIN named ", " region_${column}-on-each)
  list(JOIN bare ", " region_${column}-versions)
endforeach()
list(GET releases 0 stable)
set(region_release-runtime
  "Debian ${stable}'s glibc (${release_${stable}_glibc}) and GCC ${release_${stable}_gcc}'s runtime")

# On one of those releases, its row against what is installed here.
include(${CMAKE_CURRENT_LIST_DIR}/os-release.cmake)
os_release(os)
set(os_release_id)
if(os_id STREQUAL "debian" AND os_version_id MATCHES "^([0-9]+)")
  set(os_release_id ${CMAKE_MATCH_1})
endif()
find_program(DPKG_QUERY dpkg-query)
if(CHECK AND DPKG_QUERY AND os_release_id IN_LIST releases)
  foreach(pair gcc=g++ clang=clang mingw=g++-mingw-w64-i686-win32 wine=wine glibc=libc6)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 column)
    list(GET pair 1 package)
    execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${Version}\n" ${package}
      OUTPUT_VARIABLE installed RESULT_VARIABLE missing ERROR_QUIET)
    if(missing)
      continue()  # the lint test's tools test requires what it needs
    endif()
    # The first architecture's, without epoch and Debian revision: the
    # major version, or glibc's two parts.
    string(REGEX REPLACE "\n.*" "" installed "${installed}")
    string(REGEX REPLACE "^[0-9]+:" "" installed "${installed}")
    if(column STREQUAL glibc)
      string(REGEX MATCH "^[0-9]+[.][0-9]+" installed "${installed}")
    else()
      string(REGEX MATCH "^[0-9]+" installed "${installed}")
    endif()
    if(NOT installed STREQUAL release_${os_release_id}_${column})
      list(APPEND problems "debian-releases.txt gives Debian ${os_release_id} ${column} \
${release_${os_release_id}_${column}}, but ${package} here is ${installed}")
    endif()
  endforeach()
  # Its lacks: the targets' architectures that its archive doesn't release
  # (scripts/platforms.sh reads the archive's Release file).
  execute_process(COMMAND bash -c ". \"$1/scripts/platforms.sh\" && released_architectures"
      bash ${SOURCE_DIR}
    OUTPUT_VARIABLE released OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE " " ";" released "${released}")
  string(REPLACE "," ";" lacking "${release_${os_release_id}_lacks}")
  list(REMOVE_ITEM lacking -)
  set(expected)
  foreach(preset IN LISTS presets)
    platform_row(row preset ${preset})
    if(released AND row_system STREQUAL Linux AND NOT row_debian IN_LIST released)
      list(APPEND expected ${row_debian})
    endif()
  endforeach()
  if(released AND NOT "${lacking}" STREQUAL "${expected}")
    string(REPLACE ";" "," expected_text "${expected}")
    if(NOT expected)
      set(expected_text -)
    endif()
    list(APPEND problems "debian-releases.txt gives Debian ${os_release_id} lacks \
${release_${os_release_id}_lacks}, but its archive here lacks ${expected_text}")
  endif()
endif()

# The shells, as README names them, and the shell of the other builds:
# linux-cross's, which the Linux cross presets inherit
# (cmake/check-shells.cmake holds every preset to it).
tested_shells(shells ${SOURCE_DIR})
list(TRANSFORM shells REPLACE "^busybox$" "BusyBox sh")
prose(region_shells ${shells})
cross_shells(region_other-shell ${SOURCE_DIR})

# The pause's tools: their list (the build holds the script to it).
prose(region_pause-tools QUOTED ${posix_pause_tools})
# In the container image, busybox is the shell too.
prose(region_image-tools QUOTED sh ${posix_pause_tools})

# The prompt, as the script's code writes it.
file(READ ${SOURCE_DIR}/src/posix_pause.sh pause)
string(REGEX REPLACE "(^|\n)#[^\n]*" "" code "${pause}")
if(NOT code MATCHES "printf '([^']+)'")
  message(FATAL_ERROR "src/posix_pause.sh: no printf '<prompt>'")
endif()
set(prompt "${CMAKE_MATCH_1}")
string(STRIP "${prompt}" shown)  # as a terminal shows it
prose(region_prompt QUOTED "${prompt}")

# What it is: description.txt's description, after its summary.
file(STRINGS ${SOURCE_DIR}/description.txt about REGEX "^[^#]")
list(POP_FRONT about)
list(JOIN about " " region_description)

# Where the releases are and the project lives: publisher.txt.
include(${CMAKE_CURRENT_LIST_DIR}/publisher.cmake)
publisher_read(publisher ${SOURCE_DIR}/publisher.txt)
set(region_downloads "${publisher_downloads}")
set(region_homepage "${publisher_homepage}")

# The release that the documents' release regions name: project()'s
# version and the packaging revision (cmake/release-regions.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/release-version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/release-regions.cmake)
project_version(version ${SOURCE_DIR})
package_revision(revision ${SOURCE_DIR}/CHANGELOG.md ${version})

# The targets' table: a row for each of platforms.txt's, with the
# toolchains' versions of each Debian release.
# The releases that release an architecture: those that don't lack it.
function(releasing variable architecture)
  set(having)
  foreach(debian IN LISTS releases)
    string(REPLACE "," ";" lacking "${release_${debian}_lacks}")
    if(NOT architecture IN_LIST lacking)
      list(APPEND having ${debian})
    endif()
  endforeach()
  prose(text ${having})
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
set(region_targets-table "
| platform | Debian architecture | compiler and libraries | preset | run by the tests |
|---|---|---|---|---|")
foreach(preset IN LISTS presets)
  platform_row(row preset ${preset})
  if(row_system STREQUAL Windows)
    set(cells "Windows, `${row_triple}` | - | mingw-w64 GCC (${region_mingw-versions}), \
static libstdc++ and libgcc | `${preset}` | under Wine (${region_wine-versions}): `${row_emulator}`")
  elseif(NOT row_emulator)
    releasing(debian_releases ${row_debian})
    set(cells "Debian ${debian_releases}, ${row_processor} | `${row_debian}` | GCC \
(${region_gcc-on-each}), libstdc++ | `${preset}` | natively")
  else()
    releasing(debian_releases ${row_debian})
    set(cells "Debian ${debian_releases}, ${row_processor} | `${row_debian}` | Clang \
(`--target=${row_triple}`), Debian's ${row_debian} glibc, libstdc++ and libgcc | `${preset}` \
| under `${row_emulator}`")
  endif()
  string(APPEND region_targets-table "\n| ${cells} |")
endforeach()
string(APPEND region_targets-table "\n")

# The container image's platforms, as Podman's --platform names them.
set(oci)
foreach(preset IN LISTS presets)
  platform_row(row preset ${preset})
  if(row_system STREQUAL Linux)
    list(APPEND oci "linux/${row_oci}")
  endif()
endforeach()
prose(region_oci-platforms QUOTED COMMAS ${oci})

# Each document: its release regions, then each other region afresh.
# source-only marks what the packages' README leaves out
# (cmake/installed-text.cmake); neither it nor a release region is one of
# the regions that this file generates whole.
file(GLOB documents RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/doc/*.md)
set(stale)
foreach(document README.md HACKING.md ${documents})
  set(document_file ${SOURCE_DIR}/${document})
  file(READ ${document_file} rest)
  set(fresh "")
  set(stale_here)
  release_regions(names "${rest}" ${version} ${revision})
  if(names_problem)
    list(APPEND problems "${document}: ${names_problem}")
  elseif(NOT names_text STREQUAL rest)
    list(APPEND stale_here release)
    set(rest "${names_text}")
  endif()
  while(rest MATCHES "<!-- ([a-z-]+) -->")
    set(name ${CMAKE_MATCH_1})
    set(opening "<!-- ${name} -->")
    set(closing "<!-- /${name} -->")
    string(FIND "${rest}" "${opening}" begin)
    string(LENGTH "${opening}" length)
    math(EXPR begin "${begin} + ${length}")
    string(SUBSTRING "${rest}" 0 ${begin} before)
    string(SUBSTRING "${rest}" ${begin} -1 rest)
    string(FIND "${rest}" "${closing}" end)
    if(end EQUAL -1)
      list(APPEND problems "${document}'s region '${name}' has no ${closing}")
      break()
    endif()
    if(name STREQUAL "source-only" OR name STREQUAL "release")
      string(APPEND fresh "${before}")
      continue()
    endif()
    string(SUBSTRING "${rest}" 0 ${end} text)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(REGEX REPLACE "[ \n]+" " " normalized "${text}")
    string(REGEX REPLACE "[ \n]+" " " generated "${region_${name}}")
    if(NOT DEFINED region_${name})
      list(APPEND problems "${document} has a region '${name}', which nothing generates")
    elseif(NOT normalized STREQUAL generated)
      set(text "${region_${name}}")
      list(APPEND stale_here ${name})
    endif()
    string(APPEND fresh "${before}${text}")
  endwhile()
  string(APPEND fresh "${rest}")
  if(stale_here)
    list(REMOVE_DUPLICATES stale_here)
    list(JOIN stale_here ", " stale_here)
    list(APPEND stale "${document}'s ${stale_here}")
    if(NOT CHECK)
      file(WRITE ${document_file} "${fresh}")
      message(STATUS "${document}: wrote ${stale_here} afresh")
    endif()
  endif()
endforeach()

# The manual page shows the prompt in prose: in DESCRIPTION, quoted with
# roff's unbreakable spaces, and in EXAMPLES as a terminal shows it.
file(READ ${SOURCE_DIR}/doc/setup-test.1.in manual)
string(REPLACE " " "\\ " quoted "${prompt}")
foreach(form "\\(lq${quoted}\\(rq" "\n${shown}\n")
  string(FIND "${manual}" "${form}" at)
  if(at EQUAL -1)
    list(APPEND problems "doc/setup-test.1.in doesn't show the prompt as ${form}")
  endif()
endforeach()

# And what the program is: description.txt's first sentence, after
# ".B setup-test", however roff's lines wrap it.
string(REGEX REPLACE "^setup-test ([^.]*[.]).*" "\\1" first_sentence "${region_description}")
string(REGEX REPLACE "[ \n]+" " " manual_words "${manual}")
string(FIND "${manual_words}" ".B setup-test ${first_sentence}" at)
if(at EQUAL -1)
  list(APPEND problems "doc/setup-test.1.in's DESCRIPTION doesn't open with description.txt's \
'${first_sentence}'")
endif()

if(stale AND CHECK)
  list(JOIN stale "; " stale)
  list(APPEND problems "stale regions, ${stale}: refresh them with \
cmake -D SOURCE_DIR=. -P cmake/docs.cmake")
endif()
if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "the documents and the facts they repeat disagree:\n  ${problems}")
endif()
