# Cross build for Linux on 64-bit ARM with Debian's cross compiler
# (g++-aarch64-linux-gnu); programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEMO_LINUX_TRIPLE aarch64-linux-gnu)
set(VEMO_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
