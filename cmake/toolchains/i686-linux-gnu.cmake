# Cross-build for Linux on 32-bit x86 (Debian's i386), run by qemu-i386.
set(linux_triple i686-linux-gnu)
set(linux_multiarch i386-linux-gnu)
set(linux_architecture i386)
set(linux_qemu qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
