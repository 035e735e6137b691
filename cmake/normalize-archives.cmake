# Run by CPack once it has written the archives (CPACK_POST_BUILD_SCRIPTS):
# writes each again so that its bytes depend on its contents alone. CPack
# stores entries in the order the file system lists them, the builder's user
# and group, and in a zip local times, and no CMake up to 3.31 lets a project
# choose any of them. Entries keep their times, which CPack took from
# SOURCE_DATE_EPOCH when it was set; so does the top folder. In a .deb only
# the outer ar archive needs it: its members' modes follow the umask.
cmake_minimum_required(VERSION 3.25)
find_program(TAR NAMES gtar tar)
find_program(GZIP gzip)
find_program(ZIP zip)
if(NOT TAR OR NOT GZIP OR NOT ZIP)
  message(FATAL_ERROR "packages need GNU tar, gzip and Info-ZIP's zip (Debian: tar gzip zip)")
endif()
set(mtime)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  if(package MATCHES "[.]deb$")
    # ar's deterministic mode (D): owned by root, mode 0644, no times; the
    # members in the order that dpkg requires.
    execute_process(COMMAND ${CPACK_SETUP_TEST_AR} t ${package}
      OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" members "${members}")
    execute_process(COMMAND ${CPACK_SETUP_TEST_AR} x ${package}
      WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${package})
    execute_process(COMMAND ${CPACK_SETUP_TEST_AR} qcD ${package} ${members}
      WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${unpacked})
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
    WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  if(package MATCHES "[.]tar[.]gz$")
    # GNU tar: sorted, owned by root, nothing writable but by the owner;
    # gzip -n stores no name or time of its own.
    file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
    execute_process(
      COMMAND ${TAR} --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
        --mode=u=rwX,go=rX ${mtime} --directory=${unpacked} ${top}
      COMMAND ${GZIP} -9 --no-name
      OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
  elseif(package MATCHES "[.]zip$")
    # Info-ZIP: the files sorted, no owner or other extra fields (-X), no
    # folder entries (-D), and DOS times in UTC, whatever the time zone.
    file(GLOB_RECURSE files RELATIVE ${unpacked} ${unpacked}/*)
    list(SORT files)
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
      ${ZIP} -X -D -9 -q ${package} ${files}
      WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${unpacked})
endforeach()
