# Cross-build for Linux on 64-bit little-endian POWER (Debian's ppc64el), run by qemu-ppc64le.
set(linux_triple powerpc64le-linux-gnu)
set(linux_architecture ppc64el)
set(linux_qemu qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
