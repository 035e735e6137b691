# Cross-build for Linux on 32-bit ARMv7, hard float (Debian's armhf), run by qemu-arm.
set(linux_triple arm-linux-gnueabihf)
set(linux_architecture armhf)
set(linux_qemu qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
