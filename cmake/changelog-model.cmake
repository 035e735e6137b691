# What CHANGELOG.md (Keep a Changelog) says, read here and nowhere else, at
# configure time and in script mode alike. Each version released has a
# section below "## [Unreleased]", newest first: "## [<version>] - <date>"
# (YYYY-MM-DD). A "### Revision <N> - <date>" heading at its top starts
# packaging revision N, the same source packaged again, with the entries
# that say why, up to the next "###" heading; the rest is revision 1. An
# entry is a list item as written (Markdown): its "- " line and the
# indented lines after it, joined by spaces.
#   changelog_read(<prefix> <changelog> [<version> [<revision>]]) sets
#   <prefix>_versions   the versions released, newest first
#   <prefix>_date       the date of <version> (its revision 1) or of its
#                       revision <revision>; empty where there is none
#   <prefix>_revisions  the revisions that <version>'s headings start, in order
#   <prefix>_entries    the list of the entries of <version> (its revision
#                       1) or of its revision <revision>; with <version>
#                       Unreleased, [Unreleased]'s, empty when it has none
#   <prefix>_section    the lines below <version>'s heading up to the next
#                       "## " heading, as written, each with its newline
include_guard(GLOBAL)
function(changelog_read prefix changelog)
  list(POP_FRONT ARGN version revision)
  if(NOT revision)
    set(revision 1)
  endif()
  file(STRINGS ${changelog} lines ENCODING UTF-8)
  set(date_pattern "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
  set(results versions date revisions entries section)
  foreach(name IN LISTS results ITEMS at)
    set(${name})
  endforeach()
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      set(at)  # the section's version, Unreleased, or none
      set(at_revision 1)
      if(line MATCHES "^## \\[([0-9][^]]*)\\] - (${date_pattern})")
        set(at ${CMAKE_MATCH_1})
        list(APPEND versions ${at})
      elseif(line MATCHES "^## \\[Unreleased\\]")
        set(at Unreleased)
      endif()
      if(at STREQUAL version AND revision EQUAL 1)
        set(date ${CMAKE_MATCH_2})
      endif()
    elseif(at STREQUAL version)
      string(APPEND section "${line}\n")
      string(REPLACE ";" "\\;" line "${line}")  # a ";" inside an entry, not between two
      if(line MATCHES "^### Revision ([0-9]+) - (${date_pattern})"
         AND NOT at STREQUAL "Unreleased")
        set(at_revision ${CMAKE_MATCH_1})
        list(APPEND revisions ${at_revision})
        if(at_revision EQUAL revision)
          set(date ${CMAKE_MATCH_2})
        endif()
      elseif(line MATCHES "^### ")
        set(at_revision 1)
      elseif(at_revision EQUAL revision AND line MATCHES "^- (.*)")
        list(APPEND entries "${CMAKE_MATCH_1}")
      elseif(at_revision EQUAL revision AND entries AND line MATCHES "^  +(.*)")
        string(APPEND entries " ${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  foreach(name IN LISTS results)
    set(${prefix}_${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()
