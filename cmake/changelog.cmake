# Writes what the packages and a release take from CHANGELOG.md, as
# cmake/changelog-model.cmake reads it: every released version's entries,
# newest first, as a Debian changelog or an RPM %changelog (each packaging
# revision an entry of its own, version-revision), or one version's section
# as release notes, which name the commit released. A trial's (TRIAL, its
# version, with its revision; COMMIT, what it is of) puts [Unreleased]'s
# entries first, under the trial's version and its DATE; a trial's notes
# (TRIAL set, VERSION the trial's) are of those alone. A trial of a
# released version's commit ([Unreleased] empty) comes before that
# release: it holds the release's entries instead, in place of the
# release's own, and its notes say so.
#   cmake -D CHANGELOG=CHANGELOG.md -D FORMAT=debian|rpm|notes -D OUTPUT=file
#         [-D VERSION=<version> -D COMMIT=<commit> (notes)]
#         [-D TRIAL=<version>-<revision> (debian, rpm) or ON (notes) -D COMMIT=<commit>
#          -D DATE=<YYYY-MM-DD>]
#         [-D MAINTAINER="Name <address>"] [-D PACKAGE=setup-test] -P changelog.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/changelog-model.cmake)
set(days Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# Words of text in lines no longer than width, the first after first, the
# others after rest.
function(wrap variable text width first rest)
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  set(result)
  set(line "${first}")
  set(empty TRUE)
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(NOT empty AND length GREATER width)
      string(APPEND result "${line}\n")
      set(line "${rest}${word}")
    elseif(empty)
      string(APPEND line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
    set(empty FALSE)
  endforeach()
  set(${variable} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# One release of the packages in FORMAT: its heading (release, dated
# date, YYYY-MM-DD), its entries as wrapped list items, and a closing.
function(format_release variable release date entries)
  string(REPLACE "-" ";" date ${date})
  list(POP_FRONT date year month day)
  # Day of the week (Sakamoto's method): 0 is Sunday.
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  list(GET days ${weekday} weekday)
  list(GET months ${index} month_name)
  if(FORMAT STREQUAL "debian")
    set(heading "${PACKAGE} (${release}) unstable@semicolon@ urgency=medium\n\n")
    set(bullet "  * ")
    set(indent "    ")
    set(closing "\n -- ${MAINTAINER}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n\n")
  elseif(FORMAT STREQUAL "rpm")
    set(heading "* ${weekday} ${month_name} ${d} ${year} ${MAINTAINER} - ${release}\n")
    set(bullet "- ")
    set(indent "  ")
    set(closing "\n")
  else()
    message(FATAL_ERROR "FORMAT is debian, rpm or notes, not '${FORMAT}'")
  endif()
  set(output "${heading}")
  foreach(entry IN LISTS entries)
    # Markdown's backticks taken out; ";" kept out of wrap()'s lists.
    string(REPLACE "`" "" entry "${entry}")
    string(REPLACE ";" "@semicolon@" entry "${entry}")
    wrap(text "${entry}" 79 "${bullet}" "${indent}")
    string(APPEND output "${text}")
  endforeach()
  set(${variable} "${output}${closing}" PARENT_SCOPE)
endfunction()

set(output)
changelog_read(changelog ${CHANGELOG} "${VERSION}")
changelog_read(unreleased ${CHANGELOG} Unreleased)
if(TRIAL AND NOT DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "a trial's DATE is YYYY-MM-DD, not '${DATE}'")
endif()
# A trial's version is its base's with a "~" mark, which sorts below the
# base: the next patch version's while [Unreleased] holds entries, else
# the released version of its commit, which it comes before.
set(before_release)
if(TRIAL)
  string(REGEX REPLACE "[~-].*" "" base "${VERSION}${TRIAL}")
  if(base IN_LIST changelog_versions AND NOT unreleased_entries)
    set(before_release ${base})
  endif()
endif()
if(FORMAT STREQUAL "notes" AND TRIAL AND before_release)
  # A trial's notes: what it is of, and what it holds.
  changelog_read(base ${CHANGELOG} ${before_release})
  set(output "# ${PACKAGE} ${VERSION} (a trial, not a release)\n\nA trial of commit ${COMMIT}, \
made ${DATE}: not to be published. It holds what release ${before_release} lists, and \
comes before it.\n${base_section}")
  string(REGEX REPLACE "\n+$" "\n" output "${output}")
elseif(FORMAT STREQUAL "notes" AND TRIAL)
  list(GET changelog_versions 0 released)
  set(output "# ${PACKAGE} ${VERSION} (a trial, not a release)\n\nA trial of commit ${COMMIT}, \
made ${DATE}: not to be published. It comes after ${released}, with what [Unreleased] \
lists.\n${unreleased_section}")
  string(REGEX REPLACE "\n+$" "\n" output "${output}")
elseif(FORMAT STREQUAL "notes")
  if(NOT changelog_date)
    message(FATAL_ERROR "${CHANGELOG} has no section for version ${VERSION}")
  endif()
  set(output "# ${PACKAGE} ${VERSION}\n\nReleased ${changelog_date}")
  if(COMMIT)
    string(APPEND output ", from commit ${COMMIT}")
  endif()
  string(REGEX REPLACE "\n+$" "\n" output "${output}.\n${changelog_section}")
else()
  # Each release of the packages, newest first: a trial's (TRIAL, its
  # version and revision) with [Unreleased]'s entries, then each revision
  # of each version, revision 1 last. A trial of a release's commit holds
  # that release's entries, and comes before it: its own entries follow.
  set(versions ${changelog_versions})
  if(TRIAL)
    set(entries "A trial of commit ${COMMIT}, not a release")
    list(APPEND entries ${unreleased_entries})  # none, where [Unreleased] is empty
    if(before_release)
      changelog_read(base ${CHANGELOG} ${before_release})
      foreach(revision IN LISTS base_revisions ITEMS 1)
        changelog_read(release ${CHANGELOG} ${before_release} ${revision})
        list(APPEND entries ${release_entries})
      endforeach()
      list(REMOVE_ITEM versions ${before_release})
    endif()
    format_release(text ${TRIAL} ${DATE} "${entries}")
    string(APPEND output "${text}")
  endif()
  foreach(version IN LISTS versions)
    changelog_read(released ${CHANGELOG} ${version})
    foreach(revision IN LISTS released_revisions ITEMS 1)
      changelog_read(release ${CHANGELOG} ${version} ${revision})
      format_release(text ${version}-${revision} ${release_date} "${release_entries}")
      string(APPEND output "${text}")
    endforeach()
  endforeach()
  string(REGEX REPLACE "\n+$" "\n" output "${output}")
  string(REPLACE "@semicolon@" ";" output "${output}")
endif()
file(WRITE ${OUTPUT} "${output}")
