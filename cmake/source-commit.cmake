# Writes the git commit that the source is into OUTPUT, "<commit>" or
# "<commit> modified" where the tree has changes to the files that git
# tracks; nothing where the source folder is not the top of a git checkout
# of its own (a release's source unpacked inside another one), whoever owns
# it, or where there is no git. OUTPUT is written only when that changes,
# so that what depends on it is made again only then: the build runs this
# every time (cmake/sbom.cmake).
#   cmake -D SOURCE_DIR=<source> -D OUTPUT=<file> [-D GIT=git] -P source-commit.cmake
cmake_minimum_required(VERSION 3.25)
set(commit)
if(GIT AND EXISTS "${GIT}")
  set(git "${GIT}" -c "safe.directory=${SOURCE_DIR}" -C "${SOURCE_DIR}")
  execute_process(COMMAND ${git} rev-parse --show-toplevel HEAD
    OUTPUT_VARIABLE top RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT failed AND top MATCHES "^([^\n]*)\n([0-9a-f]+)$")
    set(commit ${CMAKE_MATCH_2})
    file(REAL_PATH "${CMAKE_MATCH_1}" top)
    # Only reads: no refreshed index written back, no lock that a copy of
    # the tree made meanwhile could trip on.
    execute_process(COMMAND ${git} --no-optional-locks status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT top STREQUAL source OR failed)
      set(commit)
    elseif(changes)
      string(APPEND commit " modified")
    endif()
  endif()
endif()
set(kept)
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" kept)
endif()
if(NOT EXISTS "${OUTPUT}" OR NOT kept STREQUAL commit)
  file(WRITE "${OUTPUT}" "${commit}")
endif()
