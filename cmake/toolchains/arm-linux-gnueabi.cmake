# Cross-build for Linux on 32-bit ARM, soft float (Debian's armel), run by qemu-arm.
set(linux_triple arm-linux-gnueabi)
set(linux_architecture armel)
set(linux_qemu qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
