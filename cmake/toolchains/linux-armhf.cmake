# Cross build for Linux on 32-bit ARM, hard-float ABI, with Debian's cross
# compiler (g++-arm-linux-gnueabihf: ARMv7-A, Thumb-2, VFPv3-D16 without
# NEON); programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VEMO_LINUX_TRIPLE arm-linux-gnueabihf)
set(VEMO_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
