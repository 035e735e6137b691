# Cross-build for Linux on IBM Z, big-endian (Debian's s390x), run by qemu-s390x.
set(linux_triple s390x-linux-gnu)
set(linux_architecture s390x)
set(linux_qemu qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
