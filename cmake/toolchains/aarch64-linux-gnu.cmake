# Cross-build for Linux on arm64 (Debian's arm64), run by qemu-aarch64.
set(linux_triple aarch64-linux-gnu)
set(linux_architecture arm64)
set(linux_qemu qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
