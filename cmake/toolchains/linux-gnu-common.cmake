# Shared part of the Linux cross toolchain files: set CMAKE_SYSTEM_PROCESSOR,
# VEMO_LINUX_TRIPLE (the GNU triple of Debian's cross compilers) and
# VEMO_QEMU (the qemu-user program for that processor), then include this.
#
# The cross compilers come with their sysroot in /usr/<triple> (libc, libm,
# libstdc++). Test programs run under qemu-user with that sysroot, through
# CMAKE_CROSSCOMPILING_EMULATOR: CTest, and the test discovery of GoogleTest
# at build time, run them through it like native programs.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${VEMO_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VEMO_LINUX_TRIPLE}-g++)

set(VEMO_CROSS_SYSROOT /usr/${VEMO_LINUX_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${VEMO_CROSS_SYSROOT})

# Never pick up the build machine's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only (Debian's multiarch folder
# and the sysroot), never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${VEMO_LINUX_TRIPLE}/pkgconfig:${VEMO_CROSS_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(VEMO_QEMU_PROGRAM NAMES ${VEMO_QEMU})
if(VEMO_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMO_QEMU_PROGRAM} -L ${VEMO_CROSS_SYSROOT})
endif()
