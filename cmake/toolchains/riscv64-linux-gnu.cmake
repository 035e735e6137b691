# Cross-build for Linux on RISC-V 64 (Debian's riscv64), run by qemu-riscv64.
set(linux_triple riscv64-linux-gnu)
set(linux_architecture riscv64)
set(linux_qemu qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-clang.cmake)
