# Cross-build for Linux on arm64 with Debian's g++-aarch64-linux-gnu; ctest
# runs the program through qemu-aarch64 (qemu-user), which translates the
# terminal ioctls that the wait's stty uses. The shell that system() starts
# is the host's own /bin/sh, which the kernel runs natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where a dynamic build finds its loader and libraries.
set(SETUP_TEST_QEMU /usr/bin/qemu-aarch64 CACHE FILEPATH
  "qemu-user loader that runs this build's executables")
set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_TEST_QEMU} -L /usr/${triple})
