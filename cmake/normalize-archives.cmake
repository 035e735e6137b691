# Run by CPack once it has written the archives (CPACK_POST_BUILD_SCRIPTS):
# writes each again so that its bytes depend on its contents alone. CPack
# stores entries in the order the file system lists them, the builder's user
# and group, and in a zip local times, and no CMake up to 3.31 lets a project
# choose any of them. Entries keep their times, which CPack took from
# SOURCE_DATE_EPOCH when it was set; so does the top folder. In a .deb only
# the outer ar archive needs it: its members' modes follow the umask.
cmake_minimum_required(VERSION 3.25)
set(mtime)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()

# A package that can't be written again is removed, with its sum, so that
# no half-made or unreproducible package is left behind.
macro(fail why)
  file(REMOVE_RECURSE ${unpacked})
  file(REMOVE ${package} ${package}.sha256)
  message(FATAL_ERROR "${package}: ${why}")
endmacro()
macro(need variable tool)
  find_program(${variable} NAMES ${ARGN})
  if(NOT ${variable})
    fail("writing it reproducibly needs ${tool}")
  endif()
endmacro()
# Every command of a pipeline must succeed, not only the last.
macro(run)
  execute_process(COMMAND ${ARGN} RESULTS_VARIABLE statuses)
  list(FILTER statuses EXCLUDE REGEX "^0$")
  if(statuses)
    fail("${ARGV0} failed (${statuses})")
  endif()
endmacro()
# CPack's archive, unpacked: files, what it holds. CPack writes it empty,
# and says nothing, where libarchive can't name the files it adds.
macro(unpack)
  run(${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked})
  file(GLOB_RECURSE files RELATIVE ${unpacked} ${unpacked}/*)
  if(NOT files)
    fail("CPack wrote it empty: below a folder whose name isn't ASCII, \
CPack needs a UTF-8 locale (LC_ALL=C.UTF-8)")
  endif()
endmacro()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  if(package MATCHES "[.]deb$")
    # ar's deterministic mode (D): owned by root, mode 0644, no times; the
    # members in the order that dpkg requires.
    execute_process(COMMAND ${CPACK_SETUP_TEST_AR} t ${package}
      OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      fail("${CPACK_SETUP_TEST_AR} can't read it")
    endif()
    string(REPLACE "\n" ";" members "${members}")
    run(${CPACK_SETUP_TEST_AR} x ${package} WORKING_DIRECTORY ${unpacked})
    file(REMOVE ${package})
    run(${CPACK_SETUP_TEST_AR} qcD ${package} ${members} WORKING_DIRECTORY ${unpacked})
  elseif(package MATCHES "[.]tar[.]gz$")
    # GNU tar: the files sorted, owned by root, nothing writable but by the
    # owner; no folder entries, so that unpacking into folders that exist
    # (README's ~/.local) leaves their modes, owners and times alone, with
    # any tar; gzip -n stores no name or time of its own.
    need(TAR "GNU tar" gtar tar)
    need(GZIP gzip gzip)
    unpack()
    list(SORT files)
    string(REPLACE ";" "\n" listed "${files}")
    file(WRITE ${package}.files "${listed}\n")
    run(${TAR} --create --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner
        --mode=u=rwX,go=rX ${mtime} --directory=${unpacked} --verbatim-files-from
        --files-from=${package}.files
      COMMAND ${GZIP} -9 --no-name
      OUTPUT_FILE ${package})
    file(REMOVE ${package}.files)
  elseif(package MATCHES "[.]json$")
    # The External generator's description of what it staged names the
    # build folder; no release takes it (cmake/packages.cmake's list).
    file(WRITE ${package} "{}\n")
  elseif(package MATCHES "[.]zip$")
    # Info-ZIP: the files sorted, no owner or other extra fields (-X), no
    # folder entries (-D), and DOS times in UTC, whatever the time zone.
    need(ZIP "Info-ZIP's zip" zip)
    unpack()
    list(SORT files)
    file(REMOVE ${package})
    run(${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP} -X -D -9 -q ${package} ${files}
      WORKING_DIRECTORY ${unpacked})
  endif()
  file(REMOVE_RECURSE ${unpacked})
endforeach()
