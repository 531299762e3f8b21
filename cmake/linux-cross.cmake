# SPDX-License-Identifier: MIT
# Linux programs for another architecture with Debian's cross compilers; the
# cache variable CROSS_TRIPLE picks the target (s390x-linux-gnu,
# arm-linux-gnueabihf, i686-linux-gnu, mips64el-linux-gnuabi64...).
set(CROSS_TRIPLE "" CACHE STRING "the GNU triple of the target")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE CROSS_EMULATOR)
if(NOT CROSS_TRIPLE)
    message(FATAL_ERROR "set CROSS_TRIPLE, for example -DCROSS_TRIPLE=s390x-linux-gnu")
endif()
string(REGEX MATCH "^[^-]+" CROSS_PROCESSOR ${CROSS_TRIPLE})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# What runs the target's programs here: qemu's user-mode emulator, or nothing
# where this machine runs them itself (-DCROSS_EMULATOR=).
set(cross_qemu ${CROSS_PROCESSOR})
if(cross_qemu MATCHES "^i[3-6]86$")
    set(cross_qemu i386)
endif()
set(CROSS_EMULATOR qemu-${cross_qemu}-static CACHE STRING "the emulator of the target's programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR})
