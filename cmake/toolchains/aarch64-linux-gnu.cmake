# Cross-build for Linux on arm64 with Clang, from Debian's own arm64
# packages (multiarch: dpkg --add-architecture arm64, then libc6-dev:arm64
# and libstdc++-N-dev:arm64 for the GCC version N that Clang links native
# programs with), linked by binutils-aarch64-linux-gnu's ld.
# Those packages follow Debian's security archive, as the x86_64 build's do,
# so both Linux builds hold the same glibc and GCC runtime. Debian's
# g++-aarch64-linux-gnu is not used: its libraries (*-arm64-cross) are
# built once per release and lag behind.
#
# Clang takes the libraries from the GCC installation it selects; the
# headers of that same installation are set here to come first, because
# where the *-arm64-cross packages are installed too, Clang would put
# theirs first (each header is in both: theirs are never reached).
#
# ctest runs the program through qemu-aarch64 (qemu-user), which translates
# the terminal ioctls that the pause's stty uses; a dynamic build finds its
# loader where libc6:arm64 put it. The shell that system() starts is the
# host's own /bin/sh, which the kernel runs natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# rpmbuild reads the program with it.
set(CMAKE_OBJDUMP /usr/bin/${triple}-objdump CACHE FILEPATH "objdump for arm64")

# The GCC installation that Clang links with: the arm64 packages' own.
execute_process(COMMAND clang++ --target=${triple} -print-libgcc-file-name
  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH "${libgcc}" libgcc)
if(NOT libgcc MATCHES "^/usr/lib/gcc/${triple}/([0-9]+)/libgcc[.]a$")
  message(FATAL_ERROR "Clang links arm64 programs with '${libgcc}', not with Debian's arm64 "
    "packages: dpkg --add-architecture arm64, apt-get update, and install libc6-dev:arm64 "
    "and libstdc++-N-dev:arm64, N the version of GCC in the path that "
    "'clang++ -print-libgcc-file-name' prints (scripts/install-deps.sh does).")
endif()
set(gcc_version ${CMAKE_MATCH_1})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/c++/${gcc_version}
  /usr/include/${triple}/c++/${gcc_version} /usr/include/c++/${gcc_version}/backward
  /usr/include/${triple} /usr/include)

set(SETUP_TEST_QEMU /usr/bin/qemu-aarch64 CACHE FILEPATH
  "qemu-user loader that runs this build's executables")
set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_TEST_QEMU})
