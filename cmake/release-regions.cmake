# The documents' release regions: <!-- release -->...<!-- /release -->
# around the text, tables and command blocks that name a release's files,
# whose names and versions are this release's. The regions may hold other
# marks (source-only, a generated region without a version), which they
# keep as they are.
#
# release_regions(<prefix> <text> <version> <revision>): sets
#   <prefix>_text     <text> with every x.y.z-r in a release region
#                     <version>-<revision>, and every other x.y.z <version>
#   <prefix>_outside  the text outside the regions, which should name no
#                     release (cmake/check-version.cmake)
#   <prefix>_inside   the regions' text, as <text> has it
#   <prefix>_problem  what is wrong with the marks, or empty
# Read by cmake/docs.cmake, which writes the regions afresh, and
# cmake/check-version.cmake, which holds the documents to project().
include_guard(GLOBAL)
function(release_regions prefix text version revision)
  set(opening "<!-- release -->")
  set(closing "<!-- /release -->")
  string(LENGTH "${opening}" opening_length)
  set(rest "${text}")
  set(fresh "")
  set(outside "")
  set(inside "")
  set(problem "")
  while(1)
    string(FIND "${rest}" "${opening}" begin)
    if(begin EQUAL -1)
      break()
    endif()
    math(EXPR begin "${begin} + ${opening_length}")
    string(SUBSTRING "${rest}" 0 ${begin} before)
    string(SUBSTRING "${rest}" ${begin} -1 rest)
    string(FIND "${rest}" "${closing}" end)
    string(FIND "${rest}" "${opening}" next)
    if(end EQUAL -1 OR (NOT next EQUAL -1 AND next LESS end))
      set(problem "a release region has no ${closing} before the next")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${end} region)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    # A space before, so that a name at the start has a character before
    # it too; the placeholders hold no digit and no dot.
    string(REGEX REPLACE "([^0-9.])[0-9]+[.][0-9]+[.][0-9]+-[0-9]+" "\\1@name@" renamed
      " ${region}")
    string(REGEX REPLACE "([^0-9.])[0-9]+[.][0-9]+[.][0-9]+" "\\1@version@" renamed
      "${renamed}")
    string(REPLACE "@name@" "${version}-${revision}" renamed "${renamed}")
    string(REPLACE "@version@" "${version}" renamed "${renamed}")
    string(SUBSTRING "${renamed}" 1 -1 renamed)
    string(APPEND fresh "${before}${renamed}")
    string(APPEND outside "${before}")
    string(APPEND inside "${region}\n")
  endwhile()
  string(APPEND fresh "${rest}")
  string(APPEND outside "${rest}")
  set(${prefix}_text "${fresh}" PARENT_SCOPE)
  set(${prefix}_outside "${outside}" PARENT_SCOPE)
  set(${prefix}_inside "${inside}" PARENT_SCOPE)
  set(${prefix}_problem "${problem}" PARENT_SCOPE)
endfunction()
