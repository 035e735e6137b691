# The link of POSIX builds and its hardening, each part chosen by linking a
# real program with the compiler and flags in use, so that a missing static
# library, an unknown option or one that a compiler only warns about (Clang's
# "argument unused during compilation") fails its probe instead of the build.
#
# Takes: the setup-test target. Gives the files after it:
#   link_static  ON for a static program (no loader, no shared libraries)
#
# SETUP_TEST_STATIC:
#   AUTO  static where it links (on Linux): a static PIE, else static, else
#         a dynamic PIE; a static program starts as quickly as a C one
#   ON    static, or a configure error naming the missing static libraries
#   OFF   a dynamic PIE, as distributions' packages link
#
# A probe's result is kept only for the compiler and flags it was taken
# with, and a failed one runs again at the next configure (they take a
# fraction of a second): installing the static libraries, or changing the
# linker flags (-D CMAKE_EXE_LINKER_FLAGS=...; LDFLAGS sets them only at a
# folder's first configure), then changes the link without --fresh. The static links are
# probed at every configure, as they come and go with packages that no flag
# names: AUTO falls back to a dynamic PIE once they are gone.
#
# CMake's own PIE handling is left alone (no POSITION_INDEPENDENT_CODE, no
# check_pie_supported()): it would add -fPIE -pie after these options, which
# turns -static-pie into a dynamic PIE with GCC and fails with Clang.
include(CheckCXXSourceCompiles)

set(SETUP_TEST_STATIC AUTO CACHE STRING "Link statically: AUTO (where it links), ON or OFF")
set_property(CACHE SETUP_TEST_STATIC PROPERTY STRINGS AUTO ON OFF)
if(NOT SETUP_TEST_STATIC MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "SETUP_TEST_STATIC is AUTO, ON or OFF, not '${SETUP_TEST_STATIC}'")
endif()

# What the caller's own flags (CXXFLAGS, LDFLAGS, the build type's) set:
# the project adds nothing that would redefine it.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(caller_compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(caller_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

# Whether SOURCE compiles and links with the compile FLAGS and link OPTIONS
# given, into variable. The cached result is named after everything it
# depends on; a failure is not kept.
function(probe variable source flags)
  set(CMAKE_REQUIRED_FLAGS "${flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  string(SHA1 key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};\
${caller_compile_flags};${caller_link_flags};${source};${flags};${ARGN}")
  string(SUBSTRING ${key} 0 12 key)
  set(result setup_test_${variable}_${key})
  check_cxx_source_compiles("${source}" ${result}
    FAIL_REGEX "argument unused during compilation" "unused command[- ]line argument"
      "unrecognized .*option" "unknown (argument|option)" "[Ww]arning: .*ignored")
  set(${variable} ${${result}} PARENT_SCOPE)
  if(NOT ${result} OR probe_every_time)
    unset(${result} CACHE)
  endif()
endfunction()

# Links a program that uses what setup-test uses (iostream, system, signal).
set(link_probe_source [[
#include <csignal>
#include <cstdlib>
#include <iostream>
int main() {
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << "probe" << std::endl;
    return std::system("") == 0;
}
]])
function(probe_link variable flags)
  probe(${variable} "${link_probe_source}" "${flags}" ${ARGN})
  set(${variable} ${${variable}} PARENT_SCOPE)
endfunction()

# The link, in the order of preference. link_kind is for people only.
set(link_static OFF)
set(why)
if(SETUP_TEST_STATIC STREQUAL OFF)
  set(why "SETUP_TEST_STATIC=OFF")
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL Linux)
  # macOS has no static programs, and the BSDs' static libc is untested.
  if(SETUP_TEST_STATIC STREQUAL ON)
    message(FATAL_ERROR "SETUP_TEST_STATIC=ON: static programs are built on Linux only, "
      "not ${CMAKE_SYSTEM_NAME}; configure with -D SETUP_TEST_STATIC=AUTO or OFF.")
  endif()
  set(why "static links are tried on Linux only")
else()
  set(probe_every_time ON)
  probe_link(links_static_pie -fPIE -static-pie)
  if(NOT links_static_pie)
    probe_link(links_static "" -static)
  endif()
  set(probe_every_time OFF)
  if(links_static_pie)
    set(link_static ON)
    set(link_kind "static PIE")
    set(link_compile_options -fPIE)
    set(link_options -static-pie)
    set(why "SETUP_TEST_STATIC=${SETUP_TEST_STATIC}, and the static libraries link")
  elseif(links_static)
    set(link_static ON)
    set(link_kind "static, not PIE")
    set(link_compile_options)
    set(link_options -static)
    set(why "SETUP_TEST_STATIC=${SETUP_TEST_STATIC}; this toolchain makes no static PIE")
    # The usual cause: the C library was built without the start file of a
    # static PIE, as Debian's glibc is for some architectures.
    set(target_option)
    if(CMAKE_CXX_COMPILER_TARGET)
      set(target_option --target=${CMAKE_CXX_COMPILER_TARGET})
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${target_option} -print-file-name=rcrt1.o
      OUTPUT_VARIABLE start_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${start_file}")
      string(APPEND why ": its C library has no rcrt1.o")
    endif()
  else()
    # Name the static libraries that the compiler can't find.
    probe(uses_libcxx "#include <version>\n#ifndef _LIBCPP_VERSION\n#error\n#endif\nint main() {}"
      "${CMAKE_CXX_FLAGS}")
    set(archives libc.a libm.a)
    if(uses_libcxx)
      list(APPEND archives libc++.a libc++abi.a)
    else()
      list(APPEND archives libstdc++.a)
    endif()
    set(missing)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
    foreach(archive IN LISTS archives)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=${archive}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        list(APPEND missing ${archive})
      endif()
    endforeach()
    if(missing)
      list(JOIN missing ", " missing)
      set(why "no static link: ${missing} not found")
    else()
      set(why "no static link with these static libraries")
    endif()
    if(SETUP_TEST_STATIC STREQUAL ON)
      if(CMAKE_VERSION VERSION_LESS 3.26)
        set(probe_log ${CMAKE_BINARY_DIR}/CMakeFiles/CMakeError.log)
      else()
        set(probe_log ${CMAKE_BINARY_DIR}/CMakeFiles/CMakeConfigureLog.yaml)
      endif()
      message(FATAL_ERROR "SETUP_TEST_STATIC=ON, but a static program does not link "
        "(${why}). The static C and C++ libraries usually come in packages of their own: "
        "glibc-static and libstdc++-static (Fedora, RHEL), glibc-devel-static and "
        "libstdc++-devel-static (openSUSE), libc6-dev and libstdc++-N-dev for GCC N (Debian), "
        "libc++-dev and libc++abi-dev for libc++. Install them, or configure with "
        "-D SETUP_TEST_STATIC=AUTO or OFF for a dynamic PIE; configure again once they "
        "are installed. The probe's output is in ${probe_log}.")
    endif()
  endif()
endif()
if(NOT link_static)
  probe_link(links_pie -fPIE -pie)
  if(links_pie)
    set(link_kind "dynamic PIE")
    set(link_compile_options -fPIE)
    set(link_options -pie)
  else()
    set(link_kind "dynamic, the compiler's default")
    set(link_compile_options)
    set(link_options)
  endif()
endif()
message(STATUS "setup-test link: ${link_kind} (${why})")

# Full RELRO and a stack that can't be executed, where the linker has them
# and the caller's LDFLAGS don't say otherwise; each on its own, so that a
# linker without one keeps the others.
foreach(keyword relro now noexecstack)
  # What the caller may have said instead: norelro, lazy, execstack.
  set(choices ${keyword})
  if(keyword STREQUAL now)
    set(choices "(now|lazy)")
  elseif(keyword MATCHES "^(no)?(.*)")
    set(choices "(no)?${CMAKE_MATCH_2}")
  endif()
  if(NOT caller_link_flags MATCHES "-z[ ,]*${choices}")
    probe_link(links_z_${keyword} "${link_compile_options}" ${link_options}
      LINKER:-z,${keyword})
    if(links_z_${keyword})
      list(APPEND link_options LINKER:-z,${keyword})
    endif()
  endif()
endforeach()

target_compile_options(setup-test PRIVATE ${link_compile_options})
target_link_options(setup-test PRIVATE ${link_options})
# For bench/run.sh, which links its C reference the same way.
set(SETUP_TEST_LINK "${link_compile_options};${link_options}" CACHE INTERNAL
  "Compile and link options of the program's link")

# Debian's dpkg-buildflags (hardening=+all), each only where the caller's
# flags don't choose it already. _FORTIFY_SOURCE needs optimisation, and a
# second definition would warn (Fedora's -Wp,-D_FORTIFY_SOURCE=3, or
# compilers that define it themselves), so the compiler is asked.
probe(wants_fortify
  "#if !defined(__OPTIMIZE__) || defined(_FORTIFY_SOURCE)\n#error\n#endif\nint main() {}"
  "${link_compile_options}")
if(wants_fortify)
  target_compile_definitions(setup-test PRIVATE _FORTIFY_SOURCE=2)
endif()
if(NOT caller_compile_flags MATCHES "-f(no-)?stack-protector")
  target_compile_options(setup-test PRIVATE -fstack-protector-strong)
endif()
target_compile_options(setup-test PRIVATE -Wformat -Werror=format-security -Wdate-time)
