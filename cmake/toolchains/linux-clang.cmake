# What the Linux cross toolchain files share; each sets platform_triple (the
# GNU triple: Clang's target and binutils' prefix) and includes this, which
# takes the rest of the target's names from its row of platforms.txt:
# Debian's architecture and multiarch folder, CMAKE_SYSTEM_PROCESSOR (as
# uname -m says it) and the qemu-user loader.
#
# Clang builds from Debian's own packages of that architecture (multiarch:
# dpkg --add-architecture, then libc6-dev:ARCH and libstdc++-N-dev:ARCH for
# the GCC version N that Clang links native programs with), linked by
# binutils-TRIPLE's ld. Those packages follow Debian's security archive, as
# the x86_64 build's do, so every Linux build holds the same glibc and GCC
# runtime. Debian's g++-TRIPLE cross compilers are not used: their
# libraries (*-ARCH-cross) are built once per release and lag behind.
#
# Clang takes the libraries from the GCC installation it selects; the
# headers of that same installation are set here to come first, because
# where the *-cross packages are installed too, Clang would put theirs first
# (each header is in both: theirs are never reached).
#
# ctest runs the program through qemu-user, which translates the terminal
# ioctls that the pause's stty uses; a dynamic build finds its loader where
# libc6:ARCH put it. The shell that system() starts is the host's own
# /bin/sh, which the kernel runs natively.
include(${CMAKE_CURRENT_LIST_DIR}/../platforms.cmake)
platform_row(linux triple "${platform_triple}")
if(NOT linux_FOUND OR NOT linux_system STREQUAL Linux)
  message(FATAL_ERROR "platforms.txt has no Linux target ${platform_triple}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${linux_processor})

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${linux_triple})
# rpmbuild reads the program with it.
set(CMAKE_OBJDUMP /usr/bin/${linux_triple}-objdump CACHE FILEPATH
  "objdump for ${linux_debian}")

# The GCC installation that Clang links with: the architecture's own packages.
execute_process(COMMAND clang++ --target=${linux_triple} -print-libgcc-file-name
  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(EXISTS "${libgcc}")
  file(REAL_PATH "${libgcc}" libgcc)
endif()
if(NOT libgcc MATCHES "^/usr/lib/gcc/${linux_triple}/([0-9]+)/libgcc[.]a$")
  message(FATAL_ERROR "Clang links ${linux_debian} programs with '${libgcc}', not with "
    "Debian's ${linux_debian} packages: dpkg --add-architecture ${linux_debian}, "
    "apt-get update, and install binutils-${linux_triple}, libc6-dev:${linux_debian} "
    "and libstdc++-N-dev:${linux_debian}, N the version of GCC that Clang links "
    "native programs with (scripts/install-deps.sh does).")
endif()
set(gcc_version ${CMAKE_MATCH_1})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/c++/${gcc_version}
  /usr/include/${linux_multiarch}/c++/${gcc_version} /usr/include/c++/${gcc_version}/backward
  /usr/include/${linux_multiarch} /usr/include)

set(SETUP_TEST_QEMU /usr/bin/${linux_emulator} CACHE FILEPATH
  "qemu-user loader that runs this build's executables")
set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_TEST_QEMU})
